/*
 * Starts the host program as a separate process and judges it by its exit code, its output and the
 * files it leaves. One environment is shared by the runs and changed between them, so their order
 * matters. Failures are expected to end with code 1 and the reason on the error stream.
 */
#include "library/HostRun.h"
#include "support/EnterpriseTestSupport.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace et = r20::enterprise::testing;

namespace {
// Keeps runHost's default limit of 60 seconds.
HostRun host(const QStringList& args, const QProcessEnvironment& env) { return runHost(args, env); }
}  // namespace

// The host loads the module with dlopen, as the enterprise host does.
TEST(Host, ConnectsThroughTheModuleAndReportsFailuresWithTheirMessage) {
    et::fixtureDatabase();  // writes the configuration file the host reads
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");

    const HostRun ok = host({"session"}, env);
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
    EXPECT_TRUE(ok.out.contains("empresa=1 usuario=FIXTURE")) << ok.out.toStdString();

    // The variable takes the place of the configured password, so the login fails while the
    // database itself is fine.
    env.insert("R20_PASSWORD", "errada");
    const HostRun denied = host({"session"}, env);
    EXPECT_EQ(denied.code, 1);
    EXPECT_TRUE(denied.err.contains("ORA-01017: invalid username/password; logon denied")) << denied.err.toStdString();

    // Removed so that the next failure comes from the missing server file and not from the login.
    env.remove("R20_PASSWORD");
    const HostRun missing = host({"session", "--server", "/nao/existe.db"}, env);
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains("ORA-12154")) << missing.err.toStdString();

    // The headless run a scheduler starts: the PDF, or a non-zero exit with the message.
    const QString pdf = QString::fromStdString(et::fixtureDatabase()) + ".pdf";
    const HostRun batch = host({"pdf", "--sem-data-producao", "--output", pdf}, env);
    EXPECT_EQ(batch.code, 0) << batch.err.toStdString();
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Only the first five bytes are checked, the signature a PDF starts with.
    EXPECT_TRUE(file.read(5) == "%PDF-");
    // One bad item spoils the whole list: "10" is a number, "dez" is not, and no file is written.
    const HostRun badOrder = host({"pdf", "--ops", "10,dez", "--output", pdf + "2"}, env);
    EXPECT_EQ(badOrder.code, 1);
    EXPECT_TRUE(badOrder.err.contains("'dez' não é um valor inteiro válido")) << badOrder.err.toStdString();
    EXPECT_FALSE(QFile::exists(pdf + "2"));
    const HostRun badFilter = host({"pdf", "--tipos", "lombo", "--output", pdf + "2"}, env);
    EXPECT_EQ(badFilter.code, 1);
    EXPECT_TRUE(badFilter.err.contains("Filtro TIPOS_PECA inválido")) << badFilter.err.toStdString();

    // The fixture's own file is the target, and it exists because the runs above used it.
    const HostRun exists = host({"create-db", QString::fromStdString(et::fixtureDatabase())}, env);
    EXPECT_EQ(exists.code, 1);  // an existing database is never overwritten
    EXPECT_FALSE(exists.err.isEmpty());
}
