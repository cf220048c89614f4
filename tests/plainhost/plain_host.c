/* A host that is no Qt program, as the enterprise host is: it loads the module,
 * connects, writes the report headless, releases the module, unloads it and
 * returns. Whatever the module leaves behind runs after main returns, so a
 * crash there shows as this program's exit status. With a sixth argument,
 * "sem-tela", there is no display: the window entry points must then fail
 * with a message that says so, and the headless run must still work. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int (*DBSyncXE_t)(intptr_t, intptr_t, const char*);
typedef int (*LibExit_t)(void);
typedef int (*GerarPdf_t)(const char*, const char*);
typedef int (*OpenReport_t)(intptr_t, unsigned char);
typedef int (*OpenArchive_t)(const char*);
typedef const char* (*LastError_t)(void);

static void* need(void* lib, const char* name) {
    void* p = dlsym(lib, name);
    if (!p) fprintf(stderr, "plain_host: %s: %s\n", name, dlerror());
    return p;
}

int main(int argc, char** argv) {
    if (argc != 6 && !(argc == 7 && strcmp(argv[6], "sem-tela") == 0)) {
        fprintf(stderr, "usage: plain_host MODULE DATABASE USER PASSWORD PDF [sem-tela]\n");
        return 2;
    }
    const int noDisplay = argc == 7;
    const char* module = argv[1];
    void* lib = dlopen(module, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "plain_host: %s\n", dlerror());
        return 2;
    }
    DBSyncXE_t dbSyncXE = (DBSyncXE_t)need(lib, "DBSyncXE");
    LibExit_t libExit = (LibExit_t)need(lib, "LibExit");
    GerarPdf_t gerarPdf = (GerarPdf_t)need(lib, "R20_GerarPdf");
    LastError_t lastError = (LastError_t)need(lib, "R20_LastError");
    if (!dbSyncXE || !libExit || !gerarPdf || !lastError) return 2;

    char text[4096];
    snprintf(text, sizeof text, "SERVER NAME=%s\r\nUSER NAME=%s\r\nPASSWORD=%s\r\nDEFAULT COMPANY=1\r\n", argv[2],
             argv[3], argv[4]);
    if (dbSyncXE(0, 0, text) != 0) {
        fprintf(stderr, "plain_host: DBSyncXE: %s\n", lastError());
        return 3;
    }
    if (gerarPdf("FILTRAR_DATA_PRODUCAO=0", argv[5]) != 0) {
        fprintf(stderr, "plain_host: R20_GerarPdf: %s\n", lastError());
        return 3;
    }
    if (noDisplay) {
        OpenReport_t openReport = (OpenReport_t)need(lib, "Ex_F_RRastreabilidadeSinteseDesossaV6");
        OpenArchive_t openArchive = (OpenArchive_t)need(lib, "R20_AbreArquivoRelatorio");
        if (!openReport || !openArchive) return 2;
        const int modal[] = {1, 0};
        for (int i = 0; i < 2; ++i)
            if (openReport(0, (unsigned char)modal[i]) == 0 || !strstr(lastError(), "Não há tela disponível")) {
                fprintf(stderr, "plain_host: a window opened without a display: '%s'\n", lastError());
                return 6;
            }
        if (openArchive(argv[5]) == 0 || !strstr(lastError(), "Não há tela disponível")) {
            fprintf(stderr, "plain_host: an archive opened without a display: '%s'\n", lastError());
            return 6;
        }
    }
    if (libExit() != 0) {
        fprintf(stderr, "plain_host: LibExit: %s\n", lastError());
        return 3;
    }
    if (dlclose(lib) != 0) {
        fprintf(stderr, "plain_host: dlclose: %s\n", dlerror());
        return 4;
    }
    /* Unloading must really unload: nothing of the module may stay to run later. */
    void* still = dlopen(module, RTLD_NOW | RTLD_NOLOAD);
    if (still) {
        fprintf(stderr, "plain_host: the module is still loaded after dlclose\n");
        return 4;
    }

    FILE* f = fopen(argv[5], "rb");
    char head[5] = {0};
    if (!f || fread(head, 1, 5, f) != 5 || memcmp(head, "%PDF-", 5) != 0) {
        fprintf(stderr, "plain_host: no PDF written to %s\n", argv[5]);
        if (f) fclose(f);
        return 5;
    }
    fclose(f);
    return 0;
}
