/*
 * Builds a new SQLite database file, with its accounts, and records its passwords in the settings.
 * createDatabase checks the arguments, settles the credentials, fills a temporary file in one
 * transaction, then adds indexes and statistics, renames the file and writes the settings last.
 * prepareCredentials and fillDatabase know nothing of these file steps, so they also serve other
 * targets.
 */
#include "database/EnterpriseDatabase.h"

#include "database/Credentials.h"
#include "database/DemoData.h"
#include "database/Logo.h"
#include "database/Settings.h"
#include "database/SqlWriter.h"
#include "database/StoredCode.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper stays at global scope for
// databaseResource to call.
static void initDatabaseResources() { Q_INIT_RESOURCE(database); }

namespace r20::enterprise {

std::string databaseResource(const char* name) {
    initDatabaseResources();
    QFile f(QStringLiteral(":/r20/database/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("recurso ausente: ") + name);
    return f.readAll().toStdString();
}

void refuseBadUserName(const std::string& user) {
    // Oracle's rule for a user name, which is also a login of the server.
    bool ok = !user.empty() && user.size() <= 30 && std::isalpha(static_cast<unsigned char>(user[0]));
    // The casts matter: bytes of accented UTF-8 letters can be negative as char, which isalnum
    // does not accept. A1_$ passes, 1A fails on its first character.
    for (char c : user) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#');
    if (!ok)
        throw std::runtime_error("Nome de usuário inválido: \"" + user +
                                 "\" (uma letra, depois letras, dígitos, _, $ ou #; até 30).");
}

namespace {

std::string resourceText(const char* name) { return databaseResource(name); }

// Closes the connection on every way out of the scope, exceptions included. SQLite usually hands
// back a handle even when opening fails, and closing a null one does nothing.
struct Handle {
    sqlite3* db = nullptr;
    ~Handle() { sqlite3_close_v2(db); }
};

void insertAccounts(sqlite3* db, const std::string& user, const QString& password, const QString& rolePassword) {
    const std::string now = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString();
    const PasswordHash uh = hashPassword(password);
    // The row values take ?1 to ?4 in order, so the two blobs, bound separately, use the numbers
    // after them.
    Inserter users(
        db,
        "INSERT INTO sys__users (username, password_salt, password_hash, iterations, account_status, created)"
        " VALUES (?1, ?5, ?6, ?2, ?3, ?4)");
    users.bindBlob(5, uh.salt.constData(), int(uh.salt.size()));
    users.bindBlob(6, uh.hash.constData(), int(uh.hash.size()));
    users.row({user, uh.iterations, "OPEN", now});

    const PasswordHash rh = hashPassword(rolePassword);
    Inserter roles(db,
                   "INSERT INTO sys__roles (role, iterations, password_salt, password_hash) VALUES (?1, ?2, ?3, ?4)");
    roles.bindBlob(3, rh.salt.constData(), int(rh.salt.size()));
    roles.bindBlob(4, rh.hash.constData(), int(rh.hash.size()));
    roles.row({kRoleKorvaUser, rh.iterations});

    Inserter grant(db, "INSERT INTO sys__role_privs (grantee, granted_role) VALUES (?1, ?2)");
    grant.row({user, kRoleKorvaUser});

    // Selecting from the company table means a granted company that the data lacks adds no row
    // instead of an orphan: with only company 1 loaded, the user gets one row. The companies must
    // therefore be loaded first.
    Inserter companies(db,
                       "INSERT INTO korva__usuario_empresa (usuario, codigo_empresa)"
                       " SELECT ?1, codigo_empresa FROM korva_fis__empresa WHERE codigo_empresa = ?2");
    for (int c : kGrantedCompanies) companies.row({user, c});
}

// The folders that do not exist yet, created private (0700): the database holds
// the users' password hashes. Folders that exist are the owner's choice and stay as they are.
bool makePrivatePath(const QString& dir) {
    const QString parent = QFileInfo(dir).absolutePath();
    if (QFileInfo(dir).isDir()) return true;
    // Climbs until a folder exists, then creates downwards: for /a/b/c with only /a present, b is
    // made before c. The root is its own parent, which ends the recursion.
    if (parent != dir && !makePrivatePath(parent)) return false;
    // EEXIST counts as success because another process may create the folder after the test above.
    // On failure errno is left for createDatabase to report.
    return ::mkdir(QFile::encodeName(dir).constData(), 0700) == 0 || errno == EEXIST;
}

// The new file, private (0600) from its first byte; never an existing file or link.
void createPrivateFile(const QString& file) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Saved first, since building the message can change errno.
        const int err = errno;
        throw std::runtime_error(("Não foi possível criar \"" + file + "\": ").toStdString() + fileErrorText(err));
    }
    ::fchmod(fd, 0600);  // whatever the umask
    ::close(fd);
}

void loadFixture(sqlite3* db) {
    execScript(db, resourceText("fixture.sql"));
    const QByteArray logo = demoLogoBmp();
    // The image is generated in code, so it is added once the script has inserted company 1.
    Inserter setLogo(db, "UPDATE korva_fis__empresa SET logotipo = ?2 WHERE codigo_empresa = ?1");
    setLogo.bindBlob(2, logo.constData(), int(logo.size()));
    setLogo.row({1});
}

}  // namespace

EnterpriseSettings prepareCredentials(const std::string& target, const CreateOptions& options) {
    // Credentials: reuse what the configuration holds for this user, else generate.
    EnterpriseSettings cfg = readSettings();
    // The caller's name wins, then the configured one, then DEMO; the result is upper case.
    const std::string user = upperAscii(
        options.user.empty() ? (cfg.user.isEmpty() ? std::string("DEMO") : cfg.user.toStdString()) : options.user);
    refuseBadUserName(user);
    EnterpriseSettings out;
    out.databaseFile = QString::fromStdString(target);
    out.user = QString::fromStdString(user);
    // A configured password is reused only for the same user, ignoring case: with "demo"
    // configured, DEMO keeps its password while ANA gets a new one of 20 characters.
    out.password = (!cfg.password.isEmpty() && cfg.user.compare(out.user, Qt::CaseInsensitive) == 0)
                       ? cfg.password
                       : randomPassword(20, false);
    // The role is shared by users, so its password is kept whichever user is chosen.
    out.rolePassword = cfg.rolePassword.isEmpty() ? randomPassword(29, true) : cfg.rolePassword;
    if (cfg.company.isEmpty()) out.company = "1";
    return out;
}

void fillDatabase(sqlite3* db, const CreateOptions& options, const std::string& user, const QString& password,
                  const QString& rolePassword) {
    // The order matters: tables, then data, then accounts, whose company grants read the loaded
    // companies.
    execScript(db, resourceText("schema.sql"));
    if (options.kind == DataKind::Fixture) loadFixture(db);
    else
        generateDemoData(db, options.seed, options.orders, [&](int made, int orders) {
            if (options.progress) options.progress("dados de demonstração: ordens de produção", made, orders);
        });
    insertAccounts(db, user, password, rolePassword);
}

CreatedDatabase createDatabase(const std::string& pathArg, const CreateOptions& options) {
    // Made absolute so the path stored in the settings does not depend on the working directory.
    const QString path = QFileInfo(QString::fromStdString(pathArg)).absoluteFilePath();
    if (pathArg.empty()) throw std::runtime_error("Informe o arquivo do banco de dados a criar.");
    if (QFileInfo::exists(path))
        throw std::runtime_error(
            ("O arquivo \"" + path + "\" já existe; o banco de dados não foi criado.").toStdString());
    if (options.kind == DataKind::Demo && options.orders < 1)
        throw std::runtime_error("O número de ordens de produção deve ser ao menos 1.");
    if (!makePrivatePath(QFileInfo(path).absolutePath())) {
        const int err = errno;
        throw std::runtime_error(("Não foi possível criar a pasta de \"" + path + "\": ").toStdString() +
                                 fileErrorText(err) + ".");
    }

    EnterpriseSettings out = prepareCredentials(path.toStdString(), options);
    const std::string user = out.user.toStdString();
    out.driver = "sqlite";

    // Built under a temporary name and renamed at the end, so a failure or a
    // crash never leaves a half-made database under the real name.
    const QString tmp = path + QStringLiteral(".criando-%1").arg(QCoreApplication::applicationPid());
    // A leftover from a crashed process with the same id would make the exclusive create below
    // fail.
    QFile::remove(tmp);
    try {
        {
            createPrivateFile(tmp);  // SQLite's own files take the database's mode
            // Closed at the end of this block, before the rename: closing the last connection
            // normally folds the WAL into the database and removes its side files, which carry the
            // temporary name.
            Handle h;
            if (sqlite3_open_v2(tmp.toUtf8().constData(), &h.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
                SQLITE_OK)
                throw std::runtime_error(sqliteFailure(h.db));
            // A failed build is deleted, not rolled back, so it can do without a journal and
            // syncing. The page size must be set before the first table is written.
            execScript(h.db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA page_size = 4096;");
            execScript(h.db, "BEGIN");
            fillDatabase(h.db, options, user, out.password, out.rolePassword);
            execScript(h.db, "COMMIT");
            if (options.progress) options.progress("índices", 0, 0);
            // Building indexes after the load is cheaper than updating them with each row, and
            // ANALYZE needs them present to gather their statistics.
            execScript(h.db, resourceText("indexes.sql"));
            if (options.progress) options.progress("estatísticas (ANALYZE)", 0, 0);
            // WAL: reports read a consistent snapshot while the plant writes.
            execScript(h.db, "ANALYZE; PRAGMA journal_mode = WAL;");
        }
        // QFile::rename does not overwrite, so a file that appeared at path during the build is
        // kept and this one fails.
        if (!QFile::rename(tmp, path))
            throw std::runtime_error(("Não foi possível criar \"" + path + "\" (o arquivo já existe?).").toStdString());
    } catch (const std::exception& e) {
        // Unwinding has already closed the connection by now.
        QFile::remove(tmp);
        throw std::runtime_error(std::string("Falha ao criar o banco de dados: ") + e.what());
    }
    // Only now: a failure above leaves the configuration pointing at the database that works.
    try {
        writeSettings(out);
    } catch (const std::exception& e) {
        QFile::remove(path);  // its passwords are nowhere else
        throw std::runtime_error(std::string("Falha ao criar o banco de dados: ") + e.what() +
                                 " O banco não foi criado.");
    }
    return {path.toStdString(), user};
}

}  // namespace r20::enterprise
