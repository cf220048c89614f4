// r20: loads the report module as the enterprise host does and drives it.
#include "database/EnterpriseDatabase.h"
#include "database/Settings.h"
#include "database/server/ServerDatabase.h"
#include "host/HostLibrary.h"
#include "host/LeSenha.h"
#include "platform/SqlText.h"
#include "platform/sheets/Csv.h"
#include "host/Progresso.h"
#include "host/TextosDaLinhaDeComando.h"
#include "platform/widgets/Translations.h"
#include "r20_version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <stdexcept>

namespace {

// Where the install puts the module relative to r20's own folder; beside r20 in a build tree.
QString modulePath() {
    // A non-empty R20_MODULE wins without a check that the file exists, so a wrong path shows up
    // later, as the exception HostLibrary throws when it cannot load.
    const QByteArray env = qgetenv("R20_MODULE");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    const QDir here(QCoreApplication::applicationDirPath());
    const QString installed = here.filePath(QStringLiteral(R20_LIBDIR_FROM_BINDIR "/" R20_MODULE_SONAME));
    // Only the installed path is tested. When it is absent, the path beside the program is
    // returned whether or not a file is there, and loading reports the problem.
    if (QFileInfo::exists(installed)) return QDir::cleanPath(installed);
    return here.filePath(QStringLiteral(R20_MODULE_SONAME));
}

// The filters of a headless run as NAME=VALUE lines, the form the module reads.
QString batchFilters(const QCommandLineParser& p) {
    // Only options that were given produce a line, which leaves the rest to the defaults. For
    // example, --linha 3 --agrupar gives LINHA=3 and AGRUPAR_HABILITACAO=1.
    QStringList lines;
    auto add = [&](const char* name, const QString& value) { lines << QString::fromLatin1(name) + "=" + value; };
    auto range = [&](const char* option, const char* from, const char* to) {
        // The value must split at the colon into exactly two parts: 01/03/2024:31/03/2024 gives a
        // first and a last day, while 01/03/2024 alone gives one part and throws. The dates
        // themselves are not parsed here. The handler at the end of main prints the exception's
        // text.
        const QStringList parts = p.value(option).split(':');
        if (parts.size() != 2)
            throw std::invalid_argument(QStringLiteral("Opção --%1 inválida: \"%2\" (esperado dd/mm/aaaa:dd/mm/aaaa)")
                                            .arg(QString::fromLatin1(option), p.value(option))
                                            .toStdString());
        add(from, parts.value(0));
        add(to, parts.value(1));
    };
    if (p.isSet("linha")) add("LINHA", p.value("linha"));
    if (p.isSet("producao")) range("producao", "DATA_INICIO", "DATA_FIM");
    if (p.isSet("sem-data-producao")) add("FILTRAR_DATA_PRODUCAO", "0");
    // The slaughter period sends its switch along with the two dates. The production period sends
    // only dates; its switch appears just for --sem-data-producao, to turn that filter off.
    if (p.isSet("abate")) {
        range("abate", "DATA_ABATE_INICIO", "DATA_ABATE_FIM");
        add("FILTRAR_DATA_ABATE", "1");
    }
    if (p.isSet("ops")) add("ORDENS", p.value("ops"));
    if (p.isSet("tipos")) add("TIPOS_PECA", p.value("tipos"));
    if (p.isSet("destinos")) add("DESTINOS", p.value("destinos"));
    if (p.isSet("produto")) add("PRODUTO", p.value("produto"));
    if (p.isSet("agrupar")) add("AGRUPAR_HABILITACAO", "1");
    if (p.isSet("sem-assinaturas")) add("ASSINATURAS", "0");
    if (p.isSet("formato")) add("FORMATO", p.value("formato"));
    if (p.isSet("pdfa")) add("PDFA", "1");
    // The lines are joined, not terminated, so a caller that appends another one must begin with
    // the separator, as main does for imprime.
    return lines.join("\r\n");
}

// Returns the exit status, so that a caller can report and leave in one statement. Messages go to
// stderr, apart from the results that scripts read on stdout.
int fail(const QString& message) {
    std::cerr << "r20: " << message.toStdString() << std::endl;
    return 1;
}

// "1.234.567" as the plants write numbers.
std::string milhares(long long n) { return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(n).toStdString(); }

// create-db's steps on the terminal: what is being loaded and how far.
std::function<void(const std::string&, long long, long long)> progressoCriacao(r20::host::Progresso& progresso) {
    // The returned function keeps a reference to progresso, which must outlive it. The object in
    // main does, since it lasts until main returns.
    return [&progresso](const std::string& etapa, long long feito, long long total) {
        // Appended piece by piece: "literal" + temporary makes GCC 12 see an overlap that is not there
        // (-Wrestrict in the inlined string insert of a Release build).
        std::string texto = "criando o banco: ";
        texto.append(etapa);
        // A total of 0 leaves out the count and keeps the division below from dividing by zero.
        // Otherwise the percentage is cut to a whole number: 15000 of 40000 is 37.5 and shows as
        // 15.000/40.000 (37%).
        if (total > 0)
            texto.append(" ")
                .append(milhares(feito))
                .append("/")
                .append(milhares(total))
                .append(" (")
                .append(std::to_string(feito * 100 / total))
                .append("%)");
        // Forced for a step without a count and for a finished one, because the limit on rewrites
        // could otherwise swallow the line and leave an older figure on screen.
        progresso.mostra(texto, total == 0 || feito == total);
    };
}

// install-support: the module's support objects in a plant's PostgreSQL database.
int installSupport(const QCommandLineParser& p) {
    // Position 0 is the command itself, so its first argument is at position 1. A missing argument
    // gives an empty string, which is tested below.
    const QString target = p.positionalArguments().value(1);
    const bool dryRun = p.isSet("dry-run");
    if (target.isEmpty()) {
        if (!dryRun) return fail("install-support: informe a conexão do banco PostgreSQL (\"host=... dbname=...\")");
        // Needs no connection. BEGIN and COMMIT wrap the script so that, run by hand, it takes
        // effect whole or not at all.
        std::cout << "BEGIN;\n" << r20::enterprise::supportSql() << "COMMIT;" << std::endl;
        return 0;
    }
    if (!r20::enterprise::isServerTarget(target.toStdString()))
        return fail("install-support: \"" + target +
                    "\" não é uma conexão PostgreSQL (texto key=value ou URI postgresql://); o banco embutido "
                    "não precisa de suporte instalado");
    const auto feito = r20::enterprise::installSupport(target.toStdString(), dryRun);
    // Warnings use stderr because a dry run's stdout carries the SQL.
    for (const std::string& w : feito.warnings) std::cerr << "r20: aviso: " << w << std::endl;
    // A previousVersion of 0 is shown as no support installed.
    const std::string antes =
        feito.previousVersion ? "versão " + std::to_string(feito.previousVersion) : std::string("nenhuma");
    const std::string versao = std::to_string(r20::enterprise::kSupportVersion);
    if (dryRun) {
        std::cout << feito.sql << std::flush;
        // The summary also stays off stdout, so redirecting a dry run to a file saves only the
        // SQL.
        std::cerr << "r20: nada foi aplicado (instalado no banco: " << antes << "; este programa: versão " << versao
                  << ")" << std::endl;
    } else if (feito.previousVersion == r20::enterprise::kSupportVersion) {
        // installSupport has already run at this point; this branch and the next differ only in
        // their wording.
        std::cout << "suporte do módulo reaplicado (versão " << versao << ")" << std::endl;
    } else {
        std::cout << "suporte do módulo instalado: versão " << versao << " (antes: " << antes << ")" << std::endl;
    }
    return 0;
}

// add-user: a plant user in a PostgreSQL database, by its owner.
int addUser(const QCommandLineParser& p) {
    const std::string login = p.positionalArguments().value(1).toStdString();
    const std::string target = p.positionalArguments().value(2).toStdString();
    if (login.empty() || target.empty())
        return fail(
            "add-user: informe o login e a conexão do dono do banco: r20 add-user LOGIN \"host=... dbname=... "
            "user=dono\" [--empresas 1,2]");
    if (!r20::enterprise::isServerTarget(target))
        return fail("add-user: \"" + QString::fromStdString(target) +
                    "\" não é uma conexão PostgreSQL (texto key=value ou URI postgresql://)");
    // "1, 2" gives 1 and 2, and so does "1,,2", because empty parts are skipped and spaces
    // trimmed. "1,x" ends the command before a password is asked for. Without the option the list
    // stays empty and is passed on like that.
    std::vector<int> empresas;
    for (const QString& e : p.value("empresas").split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        empresas.push_back(e.trimmed().toInt(&ok));
        if (!ok) return fail("add-user: --empresas deve ser uma lista de códigos separados por vírgula");
    }
    std::string senha;
    // Only a login that does not exist yet needs a password; for an existing one senha stays
    // empty. loginMissing runs outside the try, so its exceptions go to the handler in main. The
    // message below can say that nothing was changed because addServerUser has not run yet.
    if (r20::enterprise::loginMissing(target, login)) try {
            senha = r20::host::leSenha("Senha do novo login " + r20::lowerAscii(login));
        } catch (const std::exception& e) {
            return fail(QString::fromStdString("add-user " + r20::upperAscii(login) + ": " + e.what() +
                                               "; nada foi alterado."));
        }
    const auto feito = r20::enterprise::addServerUser(target, login, empresas, senha);
    // Overwritten once addServerUser has returned, before anything is printed.
    senha.assign(senha.size(), '\0');
    for (const std::string& w : feito.warnings) std::cerr << "r20: aviso: " << w << std::endl;
    std::string lista;
    // The separator goes before each code except the first: 1 and 2 become "1, 2".
    for (int e : feito.companies) lista += (lista.empty() ? "" : ", ") + std::to_string(e);
    // The output doubles as a configuration to copy. The first company becomes the default one,
    // and placeholders mark where the two passwords belong.
    std::cout << "usuário " << feito.user << " adicionado ("
              << (feito.created ? "login criado" : "login existente adotado") << "; empresas " << lista << ")\n"
              << "Configuração do usuário (~/.config/r20/r20.conf, modo 0600):\n"
              << "  [database]\n  driver=postgresql\n  dialect=postgresql\n  file=" << feito.conninfo
              << "\n  user=" << feito.user << "\n  company=" << feito.companies.front()
              << "\n  password=<a senha do login> (ou R20_PASSWORD)\n"
              << "  [session]\n  role_password=<a senha do papel KORVA_USER, a dos outros usuários>\n"
              << "e, como esse usuário: r20 check-db" << std::endl;
    return 0;
}

// role-password: a new password for role KORVA_USER, by the database's owner.
int rolePassword(const QCommandLineParser& p) {
    const std::string target = p.positionalArguments().value(1).toStdString();
    if (target.empty() || !r20::enterprise::isServerTarget(target))
        return fail(
            "role-password: informe a conexão PostgreSQL do dono do banco: r20 role-password \"host=... "
            "dbname=... user=dono\"");
    std::string senha;
    // The prompt comes before setRolePassword, so missing input or two different answers leave the
    // old password in force, as the message says.
    try {
        senha = r20::host::leSenha(std::string("Nova senha do papel KORVA_USER"));
    } catch (const std::exception& e) {
        return fail(QString::fromStdString(std::string("role-password: ") + e.what() + "; nada foi alterado."));
    }
    r20::enterprise::setRolePassword(target, senha);
    senha.assign(senha.size(), '\0');
    std::cout << "senha do papel KORVA_USER trocada; ponha a nova em session/role_password na configuração de "
                 "cada usuário"
              << std::endl;
    return 0;
}

}  // namespace

// Works in stages whose order matters: environment variables, QApplication, command line,
// settings, then the commands that act on a database directly, and last those that go through the
// module. The commands that need no module therefore run even where it cannot be loaded. Failures
// reported through fail give exit status 1.
int main(int argc, char** argv) {
    // Without a display the host still runs its headless commands; its windows say why they cannot open.
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                           qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    // noDisplay keeps the answer from before the change; testing the variables again later would
    // find QT_QPA_PLATFORM set.
    if (noDisplay) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must also precede QApplication. The user id in the name gives each user a different path
    // under the shared temporary folder.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", (QDir::tempPath() + "/r20-runtime-" + QString::number(getuid())).toLocal8Bit());
    QApplication app(argc, argv);
    QApplication::setApplicationName("r20");
    // Comes before addHelpOption, which looks up the help option's description when it is called;
    // installed later, the translator would miss that text.
    r20::host::instalaTextosDaLinhaDeComando(app);
    QCommandLineParser p;
    p.setApplicationDescription("R20 - Rastreabilidade - Sintese de Produção (Desossa)");
    p.addHelpOption();
    p.addPositionalArgument(
        "comando",
        "session | open | pdf | imprime | open-archive ARQUIVO | create-db [arquivo | conexão PostgreSQL] | "
        "install-support CONEXÃO | add-user LOGIN CONEXÃO | role-password CONEXÃO | check-db");
    p.addOption({"server", "O banco de dados (SERVER NAME): arquivo, ou a conexão do servidor.", "banco"});
    p.addOption({"user", "Usuário do banco (USER NAME).", "usuario"});
    p.addOption({"company", "Empresa (DEFAULT COMPANY).", "empresa"});
    p.addOption({"modeless", "Abre o relatório sem modo exclusivo."});
    p.addOption({"locale", "Formato regional dos números e datas (\"system\" para o do sistema).", "nome", "pt_BR"});
    // Defaults are kept as text like typed values, so the create-db branch converts and checks
    // both in the same way.
    p.addOption({"orders", "create-db: ordens de produção dos dados de demonstração.", "n", "40"});
    p.addOption({"seed", "create-db: semente dos dados de demonstração.", "n", "20240311"});
    p.addOption({"fixture", "create-db: o pequeno conjunto de dados dos testes."});
    // Declared as an ordinary option instead of through addVersionOption, so that process does not
    // print and exit by itself and the branch below can add the module's version.
    p.addOption({"version", "Mostra a versão do programa e do módulo."});
    p.addOption({"quiet", "Sem o progresso e o resumo no terminal."});
    p.addOption({"dry-run", "install-support: mostra o SQL sem aplicá-lo."});
    p.addOption({"empresas", "add-user: empresas do usuário, separadas por vírgula.", "lista"});
    // Filters of the headless run (pdf); without them the form's defaults hold.
    p.addOption({"output",
                 "pdf: arquivo a gravar; .xlsx dá uma planilha, .csv dois arquivos CSV (as entradas em "
                 "NOME_entradas.csv), qualquer outro nome um PDF.",
                 "arquivo", "r20.pdf"});
    p.addOption({"formato", "pdf: formato do arquivo, quando não pela extensão (pdf, xlsx ou csv).", "formato"});
    p.addOption({"pdfa", "pdf: PDF/A-1b, para arquivamento."});
    p.addOption({"linha", "pdf: linha de produção (0 = todas).", "id"});
    p.addOption({"producao", "pdf: período de produção.", "dd/mm/aaaa:dd/mm/aaaa"});
    p.addOption({"sem-data-producao", "pdf: não filtra pela data de produção."});
    p.addOption({"abate", "pdf: período de abate (liga o filtro de abate).", "dd/mm/aaaa:dd/mm/aaaa"});
    p.addOption({"ops", "pdf: ordens de produção, separadas por vírgula.", "lista"});
    p.addOption({"tipos", "pdf: tipos de peça (traseiro, ponta, dianteiro), separados por vírgula.", "lista"});
    p.addOption({"destinos", "pdf: destinos (siglas), separados por vírgula.", "lista"});
    p.addOption({"produto", "pdf: código do produto (0 = todos).", "codigo"});
    p.addOption({"agrupar", "pdf: entradas agrupadas por tipo de peça e habilitação."});
    p.addOption({"sem-assinaturas", "pdf: sem as linhas de assinatura."});
    // imprime: the same run as pdf, to a queue of the print server (CUPS_SERVER, client.conf).
    p.addOption({"impressora", "imprime: fila do servidor de impressão (sem ela, a padrão do servidor).", "nome"});
    p.addOption({"copias", "imprime: número de cópias.", "n", "1"});
    // Ends the program itself for --help and for unknown options, so the code below sees only
    // options declared above.
    p.process(app);
    QApplication::setApplicationVersion(QStringLiteral(R20_VERSION));
    // Answered before the settings are read, so neither a configuration nor a database is needed.
    if (p.isSet("version")) {
        std::cout << "r20 " << R20_VERSION;
        if (*R20_COMMIT) std::cout << " (commit " << R20_COMMIT << ", " << R20_COMMIT_DATE << ")";
        std::cout << std::endl;
        // The program's own version is already printed and flushed, so it is seen even when the
        // module cannot be loaded and the command fails.
        try {
            const QString path = modulePath();
            r20::host::HostLibrary lib(path.toStdString());
            std::cout << "módulo " << lib.version() << " (" << path.toStdString() << ")" << std::endl;
            // Has to be called while the module is still loaded; lib unloads it at the end of this
            // block.
            lib.libExit();
        } catch (const std::exception& e) {
            return fail(QString::fromUtf8(e.what()));
        }
        return 0;
    }
    r20::host::Progresso progresso(p.isSet("quiet"));

    // The plants are in Brazil: pt_BR unless the caller asks for the system's format.
    if (p.value("locale") != QLatin1String("system")) QLocale::setDefault(QLocale(p.value("locale")));
    // Qt's own dialogs (print dialog, context menus) in the same language.
    r20::widgets::installQtTranslations();
    const r20::enterprise::EnterpriseSettings cfg = r20::enterprise::readSettings();
    // An option on the command line wins over the settings. The test is whether it was given, not
    // whether it has text, so an empty --server "" still replaces the configured one. R20_PASSWORD
    // follows the same rule below.
    const QString server = p.isSet("server") ? p.value("server") : cfg.databaseFile;
    const QString user = p.isSet("user") ? p.value("user") : cfg.user;
    // The password never goes on the command line, where other users could read it.
    const QString password =
        qEnvironmentVariableIsSet("R20_PASSWORD") ? qEnvironmentVariable("R20_PASSWORD") : cfg.password;
    // Company has a third step: with neither an option nor a setting, it is 1.
    const QString company = p.isSet("company") ? p.value("company") : (cfg.company.isEmpty() ? "1" : cfg.company);
    // Without a command the program opens the report window.
    const QString command = p.positionalArguments().value(0, "open");
    // These four commands take their target from their own arguments, or from a default path for
    // create-db, and not from the configured connection, so a faulty configuration must not stop
    // them.
    if (command != "create-db" && command != "install-support" && command != "add-user" && command != "role-password") {
        // Before any connection: a missing file would otherwise surface as an unresolved database.
        const r20::enterprise::ConfigCheck config = r20::enterprise::checkConfigFile(!p.isSet("server"));
        // Warnings are shown and the run goes on; an error ends it here.
        for (const QString& w : config.warnings) std::cerr << "r20: aviso: " << w.toStdString() << std::endl;
        if (!config.error.isEmpty()) return fail(config.error);
    }

    if (command == "create-db") {
        // The demo database; its passwords are generated into the configuration file.
        const QString file = p.positionalArguments().value(1, QDir::homePath() + "/.local/share/r20/demo.db");
        // Both flags start false and are set by the conversions below, so text that is not a
        // number is told apart from a real 0.
        bool okOrders = false, okSeed = false;
        r20::enterprise::CreateOptions o;
        o.kind = p.isSet("fixture") ? r20::enterprise::DataKind::Fixture : r20::enterprise::DataKind::Demo;
        o.orders = p.value("orders").toInt(&okOrders);
        if (p.isSet("user")) o.user = p.value("user").toStdString();
        // Without an active progress line no callback is set, which spares formatting text that
        // would not be shown.
        if (progresso.ativo()) o.progress = progressoCriacao(progresso);
        o.seed = p.value("seed").toULongLong(&okSeed);
        // Checked before either kind of database is created. An --orders of 0 converts correctly,
        // so it needs the second test.
        if (!okOrders || o.orders < 1) return fail("--orders deve ser um número inteiro positivo");
        if (!okSeed) return fail("--seed deve ser um número inteiro");
        try {
            // The same argument names either kind of target: a connection text or URI goes to the
            // server, and other text is taken as a file path.
            if (r20::enterprise::isServerTarget(file.toStdString())) {
                // A PostgreSQL database (libpq connection text or URI) of a login that may create roles.
                const auto created = r20::enterprise::createServerDatabase(file.toStdString(), o);
                // Takes the progress line away first, or the result would be written onto the end
                // of it.
                progresso.limpa();
                std::cout << "banco criado no servidor (usuário " << created.user << ")" << std::endl;
                return 0;
            }
            const auto created = r20::enterprise::createDatabase(file.toStdString(), o);
            progresso.limpa();
            std::cout << "banco criado: " << created.path << " (usuário " << created.user << ")" << std::endl;
            return 0;
        } catch (const std::exception& e) {
            // The exception may arrive in the middle of a step with the progress line still
            // showing, so it is cleared here too.
            progresso.limpa();
            return fail(QString::fromUtf8(e.what()));
        }
    }

    if (command == "add-user" || command == "role-password") {
        try {
            // Both functions report wrong arguments through their return value, while errors from
            // the database calls arrive as exceptions and are printed below.
            return command == "add-user" ? addUser(p) : rolePassword(p);
        } catch (const std::exception& e) {
            return fail(QString::fromUtf8(e.what()));
        }
    }

    if (command == "install-support") {
        try {
            return installSupport(p);
        } catch (const std::exception& e) {
            return fail(QString::fromUtf8(e.what()));
        }
    }

    // With the offscreen platform a window would open where nobody can see or close it, so these
    // two commands stop here. The others go on without a display.
    if (noDisplay && (command == "open" || command == "open-archive"))
        return fail(
            "não há tela disponível (variável DISPLAY vazia): a janela não pode ser aberta. "
            "O comando pdf funciona sem tela.");
    try {
        // The constructor throws when the module cannot be loaded, which the handler at the end
        // turns into a message. The module stays loaded until this block ends, after the last use
        // of lib.
        r20::host::HostLibrary lib(modulePath().toStdString());
        // One NAME=VALUE pair per line, each ended by CRLF, the last one included. The text holds
        // the password, so it must not be printed or logged.
        const std::string text = ("SERVER NAME=" + server + "\r\nUSER NAME=" + user + "\r\nPASSWORD=" + password +
                                  "\r\nDEFAULT COMPANY=" + company + "\r\n")
                                     .toStdString();
        // The branches below record a failure here instead of returning, so that control still
        // reaches libExit.
        int rc = 0;
        if (command == "check-db") {
            std::cout << "OK     versão: r20 " << R20_VERSION << ", módulo " << lib.version() << std::endl;
            // Connects itself, check by check: a failed login is one of its lines.
            const bool ok = lib.verificaBanco(text, [](bool ok, const std::string& nome, const std::string& mensagem) {
                // Both labels are seven characters wide, which keeps the names of the checks in
                // one column.
                std::cout << (ok ? "OK     " : "FALHOU ") << nome << ": " << mensagem << std::endl;
            });
            if (!ok) rc = fail(QString::fromStdString(lib.error()));
        } else if (!lib.dbSyncXE(text)) {
            // The connection is made in the condition of this branch, so the branches after it run
            // only with a session. check-db stands before it because it must be able to report a
            // failed login.
            rc = fail(QString::fromStdString(lib.error()));
        } else if (command == "session") {
            std::string info;
            if (!lib.sessionInfo(info)) rc = fail(QString::fromStdString(lib.error()));
            else std::cout << info << std::endl;
        } else if (command == "open") {
            // A modeless window returns at once and needs the event loop started here to stay
            // alive; a modal one is finished when openReport returns, so no loop follows.
            if (!lib.openReport(!p.isSet("modeless"))) rc = fail(QString::fromStdString(lib.error()));
            else if (p.isSet("modeless")) QApplication::exec();
        } else if (command == "open-archive") {
            const QString file = p.positionalArguments().value(1);
            // Tested before the path is made absolute, since an empty name would resolve to the
            // current folder and no longer look empty.
            if (file.isEmpty()) rc = fail("open-archive: informe o arquivo de relatório (.raf)");
            else if (!lib.abreArquivoRelatorio(QFileInfo(file).absoluteFilePath().toStdString()))
                rc = fail(QString::fromStdString(lib.error()));
        } else if (command == "pdf" || command == "imprime") {
            const bool imprime = command == "imprime";
            // Printing passes an empty file name and sends the printer as a filter instead. For
            // pdf the path is made absolute, so the messages below name the full location.
            const QString out = imprime ? QString() : QFileInfo(p.value("output")).absoluteFilePath();
            const QString destino = p.value("impressora").isEmpty() ? QStringLiteral("padrão do servidor de impressão")
                                                                    : "\"" + p.value("impressora") + "\"";
            // Throws for a malformed period, before the report is started.
            QString filtros = batchFilters(p);
            // Begins with the separator because batchFilters does not end its last line. An empty
            // IMPRESSORA is sent too when no printer was named, and the server's default then
            // applies.
            if (imprime) filtros += "\r\nIMPRESSORA=" + p.value("impressora") + "\r\nCOPIAS=" + p.value("copias");
            // Filled by the callback and read after the run. Its last call carries the figures of
            // the whole run, so these end up as the totals.
            int ops = 0, paginas = 0;
            const bool ok =
                lib.gerarPdf(filtros.toStdString(), out.toStdString(), [&](int feitas, int total, int pags) {
                    // Keeps the number of orders found, not the number done so far: 0 here means
                    // that the filters matched nothing.
                    ops = total;
                    paginas = pags;
                    // With 3 of 12 orders done and 5 pages written, the line reads "relatório: OP
                    // 3/12, 5 páginas".
                    progresso.mostra("relatório: OP " + std::to_string(feitas) + "/" + std::to_string(total) + ", " +
                                     std::to_string(pags) + (pags == 1 ? " página" : " páginas"));
                });
            // Cleared for both outcomes, before an error, a notice or the result is written.
            progresso.limpa();
            if (!ok) {
                rc = fail(QString::fromStdString(lib.error()));
            } else {
                // A scheduler's run that found nothing still succeeds, but its log says so.
                if (ops == 0)
                    std::cerr << "r20: nenhuma produção encontrada com estes filtros; "
                              << (imprime ? "foi impressa só a página em branco" : "o PDF tem só a página em branco")
                              << std::endl;
                // The summary that stays, for example "5 páginas, 12 OPs, 4,2 s: " and then the
                // file or the printer. The singular is used only for exactly 1, and the seconds
                // take a decimal comma.
                progresso.linha(
                    std::to_string(paginas) + (paginas == 1 ? " página, " : " páginas, ") + std::to_string(ops) +
                    (ops == 1 ? " OP, " : " OPs, ") +
                    QLocale(QLocale::Portuguese, QLocale::Brazil).toString(progresso.segundos(), 'f', 1).toStdString() +
                    " s: " + (imprime ? "impressora " + destino.toStdString() : out.toStdString()));
                // Stdout gets just the destination, so a script can read the file name from it.
                if (imprime) std::cout << "impresso em " << destino.toStdString() << std::endl;
                else std::cout << out.toStdString() << std::endl;
                // An explicit --formato decides before the extension does. The comparison ignores
                // case, so data.CSV also counts as CSV, and the second file of that format is then
                // listed on a line of its own.
                const QString formato = p.isSet("formato") ? p.value("formato") : QFileInfo(out).suffix();
                if (formato.compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0)
                    std::cout << r20::sheets::companionFile(out, "entradas").toStdString() << std::endl;
            }
        } else {
            // Commands are matched by exact name, and what matched no branch above ends here.
            rc = fail("comando desconhecido: " + command);
        }
        // libExit stands first in the condition so that it runs even after a failure. Its own
        // error is reported only when rc is still 0, which keeps one failed command from printing
        // two messages.
        if (!lib.libExit() && rc == 0) rc = fail(QString::fromStdString(lib.error()));
        return rc;
    } catch (const std::exception& e) {
        // Receives exceptions from loading the module and from batchFilters, among others. lib has
        // been destroyed by then if it was constructed, so the message has to come from the
        // exception and not from lib.error().
        return fail(QString::fromUtf8(e.what()));
    }
}
