#pragma once
// The user's configuration file (QSettings INI): where the demo database is and
// the credentials generated when it was created. Mode 0600; never logged.
//   database/file            path of the embedded database
//   database/user            database user of the demo
//   database/password        that user's password
//   database/company         default company of the connection
//   database/driver          data-access driver: sqlite (default), postgresql, odbc
//   database/dialect         SQL the server speaks: oracle or postgresql (default: the driver's)
//   database/lock_timeout_ms how long a statement waits for another program's lock
//   database/connect_timeout_s  seconds create-db and install-support wait for the server's answer to a connect
//   database/espera_resposta_s  seconds create-db and install-support wait for a byte of a statement's answer
//   database/mmap_mb         megabytes of the embedded database file read through memory maps (0: none)
//   session/role_password    password of role KORVA_USER (the session set-up's)
//   session/standby_papel_membro  true: on a read-only hot standby a login that is a member
//                            of korva_user gets the role without its password (default false)
//   output/pdfa              PDF files are PDF/A-1b unless asked otherwise (true/false)
//   output/csv_separator     field separator of CSV exports: one character or "tab" (default ";",
//                            written in quotes: a bare ; starts a comment in this file)
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace r20::enterprise {

struct EnterpriseSettings {
    QString databaseFile;
    QString user;
    QString password;
    QString company;
    QString rolePassword;
    QString standbyPapelMembro;
    QString driver;
    QString dialect;
    QString lockTimeoutMs;
    QString connectTimeoutS;  // database/connect_timeout_s
    QString answerTimeoutS;   // database/espera_resposta_s
    QString mmapMb;
    QString parallelSessions;  // database/sessoes_paralelas
    QString parallelWorkers;   // database/trabalhadores_paralelos
    QString workMemMb;         // database/work_mem_mb
    QString outputPdfa;
    QString csvSeparator;
};

// $R20_CONFIG when set, else ~/.config/r20/r20.conf.
QString configFilePath();
EnterpriseSettings readSettings();
// What a command that connects must know of the configuration file before it reads it, in
// Portuguese: error (empty when usable) names the file and what is missing in it; warnings
// name a file holding passwords that other users can read, and the chmod that fixes it.
// needsDatabase: no --server was given, so the file must name the database.
struct ConfigCheck {
    QString error;
    QStringList warnings;
};
ConfigCheck checkConfigFile(bool needsDatabase);

// Writes the non-empty fields, keeps the others; the file ends with mode 0600.
// Throws std::runtime_error (in Portuguese) when the file cannot be written.
void writeSettings(const EnterpriseSettings& s);

// The configuration file as it stands now (or its absence), put back by
// restore(): a creation that fails after writing leaves it as it was.
class SettingsSnapshot {
public:
    SettingsSnapshot();
    void restore() const noexcept;

private:
    QString path_;
    bool existed_ = false;
    QByteArray bytes_;
};

}  // namespace r20::enterprise
