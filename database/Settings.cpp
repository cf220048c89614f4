/*
 * Resolves, reads, checks and writes the one INI file that holds the connection and the session's
 * passwords. Each function asks configFilePath() for the location, so they share no object, just
 * the file on disk. A caller normally runs checkConfigFile() first, for messages fit for the user,
 * and then readSettings(), which reports no errors itself. Code that creates a database takes a
 * SettingsSnapshot before it calls writeSettings(), so that restore() can bring the earlier bytes
 * back if a later step fails.
 */
#include "database/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <stdexcept>

#include <sys/stat.h>

namespace r20::enterprise {

namespace {
constexpr auto kFile = "database/file";
constexpr auto kUser = "database/user";
constexpr auto kPassword = "database/password";
constexpr auto kCompany = "database/company";
constexpr auto kRolePassword = "session/role_password";
constexpr auto kStandbyPapelMembro = "session/standby_papel_membro";
constexpr auto kDriver = "database/driver";
constexpr auto kDialect = "database/dialect";
constexpr auto kLockTimeout = "database/lock_timeout_ms";
constexpr auto kConnectTimeout = "database/connect_timeout_s";
constexpr auto kAnswerTimeout = "database/espera_resposta_s";
constexpr auto kMmap = "database/mmap_mb";
constexpr auto kSessions = "database/sessoes_paralelas";
constexpr auto kWorkers = "database/trabalhadores_paralelos";
constexpr auto kWorkMem = "database/work_mem_mb";
constexpr auto kPdfa = "output/pdfa";
constexpr auto kCsvSeparator = "output/csv_separator";
}  // namespace

QString configFilePath() {
    const QString env = qEnvironmentVariable("R20_CONFIG");
    // A variable that is set but empty counts as unset here; checkConfigFile() tests it the same
    // way before it names R20_CONFIG in a message.
    if (!env.isEmpty()) return env;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath("r20/r20.conf");
}

// An absent file or key gives an empty string, not an error. Numbers stay text, so the reader of a
// field parses it and picks the default: bounds() in AdminConnection.cpp turns an empty connect
// timeout into 10.
EnterpriseSettings readSettings() {
    QSettings ini(configFilePath(), QSettings::IniFormat);
    EnterpriseSettings s;
    s.databaseFile = ini.value(kFile).toString();
    s.user = ini.value(kUser).toString();
    s.password = ini.value(kPassword).toString();
    s.company = ini.value(kCompany).toString();
    s.rolePassword = ini.value(kRolePassword).toString();
    s.standbyPapelMembro = ini.value(kStandbyPapelMembro).toString().trimmed();
    s.driver = ini.value(kDriver).toString();
    s.dialect = ini.value(kDialect).toString();
    s.lockTimeoutMs = ini.value(kLockTimeout).toString().trimmed();
    s.connectTimeoutS = ini.value(kConnectTimeout).toString().trimmed();
    s.answerTimeoutS = ini.value(kAnswerTimeout).toString().trimmed();
    s.mmapMb = ini.value(kMmap).toString().trimmed();
    s.parallelSessions = ini.value(kSessions).toString().trimmed();
    s.parallelWorkers = ini.value(kWorkers).toString().trimmed();
    s.workMemMb = ini.value(kWorkMem).toString().trimmed();
    s.outputPdfa = ini.value(kPdfa).toString().trimmed();
    // Not trimmed, unlike the fields above it: a blank character can itself be the separator.
    s.csvSeparator = ini.value(kCsvSeparator).toString();
    return s;
}

// Stops at the first error, in the order absent, unreadable, malformed, no database named. The
// warning about the file's mode does not stop it, so a result may carry a warning and an error
// together.
ConfigCheck checkConfigFile(bool needsDatabase) {
    ConfigCheck out;
    const QString path = QFileInfo(configFilePath()).absoluteFilePath();
    const QString named =
        qEnvironmentVariableIsEmpty("R20_CONFIG") ? QString() : QStringLiteral(" (indicado por R20_CONFIG)");
    const QString file = QStringLiteral("arquivo de configuração \"%1\"%2").arg(path, named);
    struct stat st {};
    // stat() follows a symbolic link, so the mode tested further down is that of the file which
    // holds the passwords.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        // A default file the command does not need (--server given) may be absent; a named one may not.
        if (needsDatabase || !named.isEmpty())
            out.error = file +
                        " não existe: crie-o (r20 create-db cria o banco de demonstração e o arquivo) ou "
                        "indique outro em R20_CONFIG; ele deve definir database/file (veja r20(1))";
        return out;
    }
    // Opened just to learn whether it can be read: the status test below looks for FormatError
    // alone and would let a denied file pass as an empty one.
    QFile f(path);
    if (S_ISDIR(st.st_mode) || !f.open(QIODevice::ReadOnly)) {
        out.error = file + " não pode ser lido: " + (S_ISDIR(st.st_mode) ? "é uma pasta" : f.errorString());
        return out;
    }
    f.close();
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() == QSettings::FormatError) {
        out.error = file + " não é um arquivo INI válido (linhas chave=valor sob [database], [session]...)";
        return out;
    }
    // As ssh and libpq's .pgpass: a password is the owner's alone.
    const bool secrets = !ini.value(kPassword).toString().isEmpty() || !ini.value(kRolePassword).toString().isEmpty();
    // Any right of group or others triggers the warning: 0644 & 077 is 044, so it warns and prints
    // the mode as "0644", while 0600 & 077 is 0.
    if (secrets && (st.st_mode & 077) != 0)
        out.warnings << QStringLiteral(
                            "o arquivo de configuração \"%1\" guarda senhas e outros usuários podem lê-lo (modo "
                            "%2); corrija com: chmod 600 '%1'")
                            .arg(path, QString::number(st.st_mode & 07777, 8).rightJustified(4, '0'));
    if (needsDatabase && ini.value(kFile).toString().trimmed().isEmpty()) {
        out.error = file +
                    " não define database/file (o banco de dados: o arquivo do banco embutido ou a conexão do "
                    "servidor), nem foi dado --server";
        return out;
    }
    return out;
}

// QSettings merges the keys set here with those already in the file, which is how the others
// survive. An empty field therefore cannot erase a stored value.
void writeSettings(const EnterpriseSettings& s) {
    const QString path = configFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Create the file private before any secret reaches it.
    {
        QFile f(path);
        // WriteOnly truncates, so the open runs just for an absent file; an existing one must keep
        // its entries for the merge.
        if (!f.exists() && !f.open(QIODevice::WriteOnly))
            throw std::runtime_error(
                ("Não foi possível gravar o arquivo de configuração \"" + path + "\": " + f.errorString())
                    .toStdString());
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QSettings ini(path, QSettings::IniFormat);
    auto put = [&](const char* key, const QString& v) {
        if (!v.isEmpty()) ini.setValue(key, v);
    };
    put(kFile, s.databaseFile);
    put(kUser, s.user);
    put(kPassword, s.password);
    put(kCompany, s.company);
    put(kRolePassword, s.rolePassword);
    put(kStandbyPapelMembro, s.standbyPapelMembro);
    put(kDriver, s.driver);
    put(kDialect, s.dialect);
    put(kLockTimeout, s.lockTimeoutMs);
    put(kConnectTimeout, s.connectTimeoutS);
    put(kAnswerTimeout, s.answerTimeoutS);
    put(kMmap, s.mmapMb);
    put(kSessions, s.parallelSessions);
    put(kWorkers, s.parallelWorkers);
    put(kWorkMem, s.workMemMb);
    // Written out now rather than in the destructor, because the status can be tested only while
    // the object lives.
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw std::runtime_error(("Não foi possível gravar o arquivo de configuração \"" + path + "\".").toStdString());
    // Set a second time because the sync may have put a new file in place of the one whose mode
    // was set above.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

SettingsSnapshot::SettingsSnapshot() : path_(configFilePath()) {
    QFile f(path_);
    existed_ = f.open(QIODevice::ReadOnly);
    if (existed_) bytes_ = f.readAll();
}

void SettingsSnapshot::restore() const noexcept {
    // With no file at the time of the snapshot, going back means deleting the one written since.
    if (!existed_) {
        QFile::remove(path_);
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target at commit(). A short write
    // skips the commit, and without the direct-write fallback the target then stays as it is.
    QSaveFile f(path_);
    f.setDirectWriteFallback(false);
    if (f.open(QIODevice::WriteOnly) && f.write(bytes_) == bytes_.size()) f.commit();
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
}

}  // namespace r20::enterprise
