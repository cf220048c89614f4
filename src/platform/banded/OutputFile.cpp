#include "platform/banded/OutputFile.h"

#include "platform/banded/Model.h"
#include "platform/db/DatabaseFiles.h"

#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

namespace r20::banded {
namespace {

constexpr char kArchiveMagic[4] = {'R', '2', 'B', 'A'};  // saveArchive's first word, big-endian

// Temporary files in progress, readable from a signal handler: fixed slots of
// plain characters, each published by its flag.
constexpr int kSlots = 16;
struct Slot {
    std::atomic<bool> used{false};
    char path[PATH_MAX];
};
Slot g_slots[kSlots];

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])];
bool g_installed[sizeof(kSignals) / sizeof(kSignals[0])];
int g_active = 0;

std::mutex& registryGuard() {
    static auto* m = new std::mutex;
    return *m;
}

extern "C" void removeTemporariesAndDie(int sig) {
    for (Slot& s : g_slots)
        if (s.used.load(std::memory_order_acquire)) ::unlink(s.path);
    // What the process would have done without us: the previous handler or the default.
    for (std::size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i)
        if (kSignals[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
    ::raise(sig);
}

// Signals stay blocked while the registry changes, so the handler never sees half a slot.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kSignals) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

int track(const QByteArray& path) {
    std::lock_guard lock(registryGuard());
    SignalsBlocked blocked;
    int slot = -1;
    for (int i = 0; i < kSlots && slot < 0; ++i)
        if (!g_slots[i].used.load(std::memory_order_relaxed)) slot = i;
    if (slot < 0 || path.size() >= PATH_MAX) return -1;
    std::memcpy(g_slots[slot].path, path.constData(), static_cast<std::size_t>(path.size()) + 1);
    g_slots[slot].used.store(true, std::memory_order_release);
    if (g_active++ == 0) {
        for (std::size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
            struct sigaction now {};
            ::sigaction(kSignals[i], nullptr, &g_previous[i]);
            // A signal the process ignores (a job started in the background) stays ignored.
            g_installed[i] = g_previous[i].sa_handler != SIG_IGN;
            if (!g_installed[i]) continue;
            now.sa_handler = removeTemporariesAndDie;
            sigemptyset(&now.sa_mask);
            for (int s : kSignals) sigaddset(&now.sa_mask, s);
            ::sigaction(kSignals[i], &now, nullptr);
        }
    }
    return slot;
}

void untrack(int slot) {
    if (slot < 0) return;
    std::lock_guard lock(registryGuard());
    SignalsBlocked blocked;
    g_slots[slot].used.store(false, std::memory_order_release);
    if (--g_active == 0) {
        for (std::size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i)
            if (g_installed[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    }
}

// The message ends in the user's language, never in the system's English.
std::string noWrite(const QString& file, int err) {
    return ("Não foi possível gravar o arquivo " + file + ": " + systemErrorText(err)).toStdString();
}

std::string noWrite(const QString& file, const QString& why) {
    return ("Não foi possível gravar o arquivo " + file + ": " + why).toStdString();
}

// Temporary files of this name pattern left by a writer that was killed
// (SIGKILL leaves no handler a chance): ours, regular, and no longer locked by
// a live writer. Whatever else is there stays.
void removeStaleTemporaries(const QString& folder, const QString& prefix) {
    const QByteArray dirName = QFile::encodeName(folder), start = QFile::encodeName(prefix);
    DIR* dir = ::opendir(dirName.constData());
    if (!dir) return;
    static const char kTemplateChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    while (const dirent* e = ::readdir(dir)) {
        const std::size_t len = std::strlen(e->d_name);
        if (len != static_cast<std::size_t>(start.size()) + 6 ||
            std::memcmp(e->d_name, start.constData(), start.size()) != 0)
            continue;
        if (std::strspn(e->d_name + start.size(), kTemplateChars) != 6) continue;
        const int fd = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat open {
        }, named{};
        if (::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) && open.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(::dirfd(dir), e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == open.st_ino &&
            named.st_dev == open.st_dev)
            ::unlinkat(::dirfd(dir), e->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

mode_t newFileMode() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

QString systemErrorText(int err) {
    switch (err) {
    case ENOENT: return QStringLiteral("o arquivo ou a sua pasta não existe");
    case EACCES:
    case EPERM: return QStringLiteral("sem permissão de acesso");
    case ENOSPC: return QStringLiteral("não há espaço livre no disco");
    case EDQUOT: return QStringLiteral("a cota de disco do usuário se esgotou");
    case EROFS: return QStringLiteral("o disco só permite leitura");
    case ENOTDIR: return QStringLiteral("uma parte do caminho não é uma pasta");
    case EISDIR: return QStringLiteral("é uma pasta");
    case ENAMETOOLONG: return QStringLiteral("o nome é longo demais");
    case EIO: return QStringLiteral("erro de leitura ou gravação no disco");
    case EMFILE:
    case ENFILE: return QStringLiteral("arquivos abertos demais");
    case ELOOP: return QStringLiteral("ligações simbólicas demais no caminho");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("o arquivo está em uso");
    default: return QStringLiteral("erro %1 do sistema").arg(err);
    }
}

void refuseDatabaseTarget(const QString& target) {
    const std::string db = db::databaseClash(QFile::encodeName(target).toStdString());
    if (!db.empty())
        throw ReportError(("O arquivo de saída \"" + target + "\" é o banco de dados \"" +
                           QFile::decodeName(db.c_str()) +
                           "\" ou um arquivo dele; o relatório não foi gravado. Escolha outro arquivo.")
                              .toStdString());
}

void refuseOutputTarget(const QString& target, FileKind kind) {
    refuseDatabaseTarget(target);
    const QByteArray path = QFile::encodeName(target);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || S_ISLNK(st.st_mode)) return;  // absent, or a link replaced
    if (S_ISDIR(st.st_mode)) throw ReportError(noWrite(target, QStringLiteral("é uma pasta")));
    const char* what = kind == FileKind::Pdf    ? "um arquivo PDF"
                       : kind == FileKind::Xlsx ? "uma planilha"
                       : kind == FileKind::Csv  ? "um arquivo CSV"
                                                : "um arquivo de relatório";
    if (S_ISREG(st.st_mode) && st.st_size == 0) return;  // nothing in it to lose
    bool same = false;
    if (S_ISREG(st.st_mode)) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0) {
            char head[5] = {};
            const ssize_t n = ::read(fd, head, sizeof head);
            ::close(fd);
            switch (kind) {
            case FileKind::Pdf: same = n == 5 && std::memcmp(head, "%PDF-", 5) == 0; break;
            case FileKind::Archive: same = n >= 4 && std::memcmp(head, kArchiveMagic, 4) == 0; break;
            case FileKind::Xlsx: same = n >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0; break;
            case FileKind::Csv: same = n >= 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0; break;
            }
        }
    }
    if (!same)
        throw ReportError(("O arquivo de saída \"" + target + "\" já existe e não é " + QString::fromUtf8(what) +
                           "; o relatório não foi gravado e o arquivo ficou como estava. Escolha outro arquivo.")
                              .toStdString());
}

OutputFile::OutputFile(const QString& target, FileKind kind)
    : target_(QFileInfo(target).absoluteFilePath()), kind_(kind) {
    refuseOutputTarget(target_, kind_);
    const QFileInfo info(target_);
    // Hidden, unpredictable and short enough for any target name.
    const QString prefix = "." + info.fileName().left(100) + ".";
    removeStaleTemporaries(info.absolutePath(), prefix);
    QByteArray tmpl = QFile::encodeName(info.absolutePath() + "/" + prefix + "XXXXXX");
    struct stat existing {};
    const bool replaces = ::stat(QFile::encodeName(target_).constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    // O_EXCL under mkostemp: an existing name, link or not, is never opened. Signals
    // wait until the new file is registered, so none finds it unknown.
    int fd, err;
    {
        SignalsBlocked blocked;
        fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
        err = errno;
        if (fd >= 0) slot_ = track(tmpl);
    }
    if (fd < 0) throw ReportError(noWrite(target_, err));
    // Held while the file is written: a later writer beside it knows it from a dead one's.
    ::flock(fd, LOCK_EX | LOCK_NB);
    temp_ = QFile::decodeName(tmpl);
    // The report keeps the permissions of the file it replaces, or those of a new file.
    ::fchmod(fd, replaces ? (existing.st_mode & 07777) : newFileMode());
    if (!file_.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        const int why = errno;
        ::close(fd);
        discard();
        throw ReportError(noWrite(target_, why));
    }
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (file_.isOpen()) file_.close();
    if (!temp_.isEmpty()) {
        ::unlink(QFile::encodeName(temp_).constData());
        untrack(slot_);
        slot_ = -1;
        temp_.clear();
    }
}

void OutputFile::fail() {
    const int err = errno;
    discard();
    throw ReportError(noWrite(target_, err ? err : EIO));
}

void OutputFile::commit() {
    if (temp_.isEmpty()) throw ReportError(noWrite(target_, QStringLiteral("gravação já encerrada")));
    errno = 0;
    bool ok = file_.flush() && ::fsync(file_.handle()) == 0;
    int err = ok ? 0 : errno;
    file_.close();
    if (ok) {
        // Checked again: the target may have become a database's file, or another file, meanwhile.
        refuseOutputTarget(target_, kind_);
        SignalsBlocked blocked;
        ok = ::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(target_).constData()) == 0;
        err = errno;
        if (ok) {
            untrack(slot_);
            slot_ = -1;
            temp_.clear();
        }
    }
    if (!ok) {
        discard();
        throw ReportError(noWrite(target_, err ? err : EIO));
    }
}

}  // namespace r20::banded
