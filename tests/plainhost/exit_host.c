/* The exit orders a host may take, each ending the process with status 0 and
 * nothing left of the module to run afterwards:
 *   retorna              connects, then returns from main (no LibExit, no dlclose)
 *   exit                 a report, LibExit, then exit() without dlclose
 *   sem-libexit          a report, then dlclose without LibExit: the module unloads
 *   libexit-na-execucao  LibExit from the report's progress callback, then dlclose
 *   janela               (Qt host) the preview drew the report, then LibExit and dlclose
 * Built as a plain C program and, with QT_HOST, inside a Qt application
 * (qt_exit_host.cpp). */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int (*DBSyncXE_t)(intptr_t, intptr_t, const char*);
typedef int (*LibExit_t)(void);
typedef int (*GerarPdf_t)(const char*, const char*);
typedef void (*Progresso_t)(void*, int, int, int);
typedef int (*GerarPdfProgresso_t)(const char*, const char*, Progresso_t, void*);
typedef int (*OpenReport_t)(intptr_t, unsigned char);
typedef const char* (*LastError_t)(void);

static LibExit_t libExit;
static LastError_t lastError;
static int exitsAsked;

static void* need(void* lib, const char* name) {
    void* p = dlsym(lib, name);
    if (!p) {
        fprintf(stderr, "exit_host: %s: %s\n", name, dlerror());
        exit(2);
    }
    return p;
}

static void exitOnFirstStep(void* context, int ops, int totalOps, int pages) {
    (void)context, (void)ops, (void)totalOps, (void)pages;
    if (exitsAsked++ == 0 && libExit() != 0) fprintf(stderr, "exit_host: LibExit in the run: %s\n", lastError());
}

static int unloadAndCheck(void* lib, const char* module) {
    if (dlclose(lib) != 0) {
        fprintf(stderr, "exit_host: dlclose: %s\n", dlerror());
        return 4;
    }
    if (dlopen(module, RTLD_NOW | RTLD_NOLOAD)) {
        fprintf(stderr, "exit_host: the module is still loaded after dlclose\n");
        return 4;
    }
    return 0;
}

#ifdef QT_HOST
int qtHostShowPreview(OpenReport_t openReport);
#endif

static int exitHost(int argc, char** argv) {
    if (argc != 7) {
        fprintf(stderr, "usage: exit_host MODULE DATABASE USER PASSWORD PDF MODE\n");
        return 2;
    }
    const char* module = argv[1];
    const char* mode = argv[6];
    void* lib = dlopen(module, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "exit_host: %s\n", dlerror());
        return 2;
    }
    DBSyncXE_t dbSyncXE = (DBSyncXE_t)need(lib, "DBSyncXE");
    libExit = (LibExit_t)need(lib, "LibExit");
    lastError = (LastError_t)need(lib, "R20_LastError");
    GerarPdf_t gerarPdf = (GerarPdf_t)need(lib, "R20_GerarPdf");

    char text[4096];
    snprintf(text, sizeof text, "SERVER NAME=%s\r\nUSER NAME=%s\r\nPASSWORD=%s\r\nDEFAULT COMPANY=1\r\n", argv[2],
             argv[3], argv[4]);
    if (dbSyncXE(0, 0, text) != 0) {
        fprintf(stderr, "exit_host: DBSyncXE: %s\n", lastError());
        return 3;
    }
    if (strcmp(mode, "retorna") == 0) return 0;
    if (strcmp(mode, "libexit-na-execucao") == 0) {
        GerarPdfProgresso_t gerar = (GerarPdfProgresso_t)need(lib, "R20_GerarPdfProgresso");
        if (gerar("FILTRAR_DATA_PRODUCAO=0", argv[5], exitOnFirstStep, NULL) == 0 && exitsAsked == 0) {
            fprintf(stderr, "exit_host: the run reported no step\n");
            return 5;
        }
        if (libExit() != 0) return 3; /* once more, as a host's own shutdown would: nothing left to release */
        return unloadAndCheck(lib, module);
    }
    if (strcmp(mode, "janela") == 0) {
#ifdef QT_HOST
        const int rc = qtHostShowPreview((OpenReport_t)need(lib, "Ex_F_RRastreabilidadeSinteseDesossaV6"));
        if (rc != 0) return rc;
        if (libExit() != 0) return 3;
        return unloadAndCheck(lib, module);
#else
        return 2;
#endif
    }
    if (gerarPdf("FILTRAR_DATA_PRODUCAO=0", argv[5]) != 0) {
        fprintf(stderr, "exit_host: R20_GerarPdf: %s\n", lastError());
        return 3;
    }
    if (strcmp(mode, "exit") == 0) {
        if (libExit() != 0) return 3;
        exit(0);
    }
    if (strcmp(mode, "sem-libexit") == 0) return unloadAndCheck(lib, module);
    fprintf(stderr, "exit_host: unknown mode %s\n", mode);
    return 2;
}

#ifndef QT_HOST
int main(int argc, char** argv) { return exitHost(argc, argv); }
#endif
