// r20: loads the report module as the enterprise host does and drives it.
#include "database/EnterpriseDatabase.h"
#include "host/HostLibrary.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <iostream>

namespace {

QString configPath() {
    const QByteArray env = qgetenv("R20_CONFIG");
    return env.isEmpty() ? QDir::homePath() + "/.config/r20/r20.conf" : QString::fromLocal8Bit(env);
}

QString modulePath() {
    const QByteArray env = qgetenv("R20_MODULE");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    return QCoreApplication::applicationDirPath() + "/libR88506_SE18733.so";
}

int fail(const QString& message) {
    std::cerr << "r20: " << message.toStdString() << std::endl;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Without a display the host still runs its headless commands.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", (QDir::tempPath() + "/r20-runtime-" + QString::number(getuid())).toLocal8Bit());
    QApplication app(argc, argv);
    QApplication::setApplicationName("r20");
    QCommandLineParser p;
    p.setApplicationDescription("R20 - Rastreabilidade - Sintese de Produção (Desossa)");
    p.addHelpOption();
    p.addPositionalArgument("comando", "session | open | create-db [arquivo]");
    p.addOption({"server", "Arquivo do banco de dados (SERVER NAME).", "arquivo"});
    p.addOption({"user", "Usuário do banco (USER NAME).", "usuario"});
    p.addOption({"company", "Empresa (DEFAULT COMPANY).", "empresa"});
    p.addOption({"modeless", "Abre o relatório sem modo exclusivo."});
    p.addOption({"orders", "create-db: ordens de produção dos dados de demonstração.", "n", "40"});
    p.addOption({"seed", "create-db: semente dos dados de demonstração.", "n", "20240311"});
    p.addOption({"fixture", "create-db: o pequeno conjunto de dados dos testes."});
    p.process(app);

    QSettings cfg(configPath(), QSettings::IniFormat);
    const QString server = p.isSet("server") ? p.value("server") : cfg.value("database/file").toString();
    const QString user = p.isSet("user") ? p.value("user") : cfg.value("database/user").toString();
    // The password never goes on the command line, where other users could read it.
    const QString password = qEnvironmentVariableIsSet("R20_PASSWORD") ? qEnvironmentVariable("R20_PASSWORD")
                                                                        : cfg.value("database/password").toString();
    const QString company = p.isSet("company") ? p.value("company") : cfg.value("database/company", "1").toString();
    const QString command = p.positionalArguments().value(0, "open");

    if (command == "create-db") {
        // The demo database; its passwords are generated into the configuration file.
        const QString file = p.positionalArguments().value(
            1, QDir::homePath() + "/.local/share/r20/demo.db");
        bool okOrders = false, okSeed = false;
        r20::enterprise::CreateOptions o;
        o.kind = p.isSet("fixture") ? r20::enterprise::DataKind::Fixture : r20::enterprise::DataKind::Demo;
        o.orders = p.value("orders").toInt(&okOrders);
        o.seed = p.value("seed").toULongLong(&okSeed);
        if (!okOrders || o.orders < 1) return fail("--orders deve ser um número inteiro positivo");
        if (!okSeed) return fail("--seed deve ser um número inteiro");
        try {
            QDir().mkpath(QFileInfo(file).absolutePath());
            const auto created = r20::enterprise::createDatabase(file.toStdString(), o);
            std::cout << "banco criado: " << created.path << " (usuário " << created.user << ")" << std::endl;
            return 0;
        } catch (const std::exception& e) {
            return fail(QString::fromUtf8(e.what()));
        }
    }

    try {
        r20::host::HostLibrary lib(modulePath().toStdString());
        const std::string text = ("SERVER NAME=" + server + "\r\nUSER NAME=" + user + "\r\nPASSWORD=" + password +
                                  "\r\nDEFAULT COMPANY=" + company + "\r\n").toStdString();
        int rc = 0;
        if (!lib.dbSyncXE(text)) {
            rc = fail(QString::fromStdString(lib.error()));
        } else if (command == "session") {
            std::string info;
            if (!lib.sessionInfo(info)) rc = fail(QString::fromStdString(lib.error()));
            else std::cout << info << std::endl;
        } else if (command == "open") {
            if (!lib.openReport(!p.isSet("modeless"))) rc = fail(QString::fromStdString(lib.error()));
            else if (p.isSet("modeless")) QApplication::exec();
        } else {
            rc = fail("comando desconhecido: " + command);
        }
        if (!lib.libExit() && rc == 0) rc = fail(QString::fromStdString(lib.error()));
        return rc;
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}
