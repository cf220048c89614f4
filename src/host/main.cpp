// r20: loads the report module as the enterprise host does and drives it.
#include "host/HostLibrary.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <cstdio>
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
    QApplication app(argc, argv);
    QApplication::setApplicationName("r20");
    QCommandLineParser p;
    p.setApplicationDescription("R20 - Rastreabilidade - Sintese de Produção (Desossa)");
    p.addHelpOption();
    p.addPositionalArgument("comando", "session | open");
    p.addOption({"server", "Arquivo do banco de dados (SERVER NAME).", "arquivo"});
    p.addOption({"user", "Usuário do banco (USER NAME).", "usuario"});
    p.addOption({"company", "Empresa (DEFAULT COMPANY).", "empresa"});
    p.addOption({"modeless", "Abre o relatório sem modo exclusivo."});
    p.process(app);

    QSettings cfg(configPath(), QSettings::IniFormat);
    const QString server = p.isSet("server") ? p.value("server") : cfg.value("database/file").toString();
    const QString user = p.isSet("user") ? p.value("user") : cfg.value("database/user").toString();
    // The password never goes on the command line, where other users could read it.
    const QString password = qEnvironmentVariableIsSet("R20_PASSWORD") ? qEnvironmentVariable("R20_PASSWORD")
                                                                        : cfg.value("database/password").toString();
    const QString company = p.isSet("company") ? p.value("company") : cfg.value("database/company", "1").toString();
    const QString command = p.positionalArguments().value(0, "open");

    try {
        r20::host::HostLibrary lib(modulePath().toStdString());
        const std::string text = ("SERVER NAME=" + server + "\r\nUSER NAME=" + user + "\r\nPASSWORD=" + password +
                                  "\r\nDEFAULT COMPANY=" + company + "\r\n").toStdString();
        if (!lib.dbSyncXE(text)) return fail(QString::fromStdString(lib.error()));
        int rc = 0;
        if (command == "session") {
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
