// The headless run writing spreadsheets and archival PDFs, as a scheduler starts it.
#include "library/HostRun.h"
#include "support/EnterpriseTestSupport.h"
#include "support/PdfArchival.h"
#include "support/SheetReading.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace et = r20::enterprise::testing;

namespace {

// Runs the host as a child process with an environment and a temporary folder that belong to one
// test. Files written by one run stay there for later runs of the same test to be compared with,
// and go away with the folder.
class Exporta : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because it writes the configuration file that the host reads and configura
        // copies.
        et::fixtureDatabase();
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
    }
    HostRun r20(QStringList args) {
        // The second prepend ends up in front: {"--output", x} becomes pdf --sem-data-producao
        // --output x.
        args.prepend("--sem-data-producao");
        args.prepend("pdf");
        return runHost(args, env);
    }
    // A configuration of its own: the fixture's, with these output settings.
    void configura(const QString& pdfa, const QString& separador) {
        const QString conf = dir.filePath("r20.conf");
        // QFile::copy does not replace an existing file, so a second call in the same test keeps
        // the first copy and just changes the two settings in it.
        QFile::copy(qEnvironmentVariable("R20_CONFIG"), conf);
        QSettings ini(conf, QSettings::IniFormat);
        ini.setValue("output/pdfa", pdfa);
        ini.setValue("output/csv_separator", separador);
        // The host is another process and reads the file from disk, so the values must be written
        // out before it starts.
        ini.sync();
        env.insert("R20_CONFIG", conf);
    }
    QByteArray le(const QString& nome) {
        QFile f(dir.filePath(nome));
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. A
        // file that does not open gives a failure and empty bytes.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << nome.toStdString();
        return f.readAll();
    }
    QProcessEnvironment env;
    QTemporaryDir dir;
};

TEST_F(Exporta, TheFileNameOrTheOptionChoosesTheFormat) {
    const HostRun xlsx = r20({"--output", dir.filePath("r20.xlsx")});
    ASSERT_EQ(xlsx.code, 0) << xlsx.err.toStdString();
    const auto book = r20::testing::readXlsx(dir.filePath("r20.xlsx"));
    // Must hold before the sheets are indexed here and in the CSV comparison below.
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_GT(book.sheets[0].rows.size(), 1u);

    // Two files, both named on the output.
    const HostRun csv = r20({"--output", dir.filePath("r20.csv")});
    ASSERT_EQ(csv.code, 0) << csv.err.toStdString();
    // The whole output is compared: one path per line, the main file first, and "_entradas" placed
    // before the extension of the second.
    EXPECT_EQ(csv.out, dir.filePath("r20.csv") + "\n" + dir.filePath("r20_entradas.csv") + "\n");
    const auto producao = r20::testing::readCsv(le("r20.csv"), u';');
    EXPECT_EQ(producao.records.size(), book.sheets[0].rows.size());
    EXPECT_EQ(r20::testing::readCsv(le("r20_entradas.csv"), u';').records.size(), book.sheets[1].rows.size());

    // The .dat name says nothing about the format, so the option decides. The bytes equal those of
    // the .csv run, and the second file keeps the .dat extension.
    const HostRun dat = r20({"--formato", "csv", "--output", dir.filePath("r20.dat")});
    ASSERT_EQ(dat.code, 0) << dat.err.toStdString();
    EXPECT_EQ(le("r20.dat"), le("r20.csv"));
    EXPECT_TRUE(QFile::exists(dir.filePath("r20_entradas.dat")));

    const HostRun ruim = r20({"--formato", "ods", "--output", dir.filePath("r20.ods")});
    EXPECT_EQ(ruim.code, 1);
    EXPECT_TRUE(ruim.err.contains("Formato de saída desconhecido: \"ods\"")) << ruim.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("r20.ods")));
}

TEST_F(Exporta, PdfaByOptionOrBySetting) {
    const HostRun comum = r20({"--output", dir.filePath("comum.pdf")});
    ASSERT_EQ(comum.code, 0) << comum.err.toStdString();
    // Without the option or the setting the PDF claims no PDF/A part.
    EXPECT_TRUE(r20::testing::readPdfSelf(dir.filePath("comum.pdf")).pdfaPart.isEmpty());
    const HostRun opcao = r20({"--pdfa", "--output", dir.filePath("opcao.pdf")});
    ASSERT_EQ(opcao.code, 0) << opcao.err.toStdString();
    const auto a = r20::testing::readPdfSelf(dir.filePath("opcao.pdf"));
    EXPECT_EQ(a.pdfaPart, QStringLiteral("1"));
    EXPECT_EQ(a.xmpAuthor, QStringLiteral("FIXTURE"));

    // From here on no --pdfa is passed, so the part found in config.pdf comes from the setting.
    configura("true", ",");
    const HostRun config = r20({"--output", dir.filePath("config.pdf")});
    ASSERT_EQ(config.code, 0) << config.err.toStdString();
    EXPECT_EQ(r20::testing::readPdfSelf(dir.filePath("config.pdf")).pdfaPart, QStringLiteral("1"));
    // The separator setting, as the CSV's.
    const HostRun csv = r20({"--output", dir.filePath("virgula.csv")});
    ASSERT_EQ(csv.code, 0) << csv.err.toStdString();
    const auto registros = r20::testing::readCsv(le("virgula.csv"), u',').records;
    ASSERT_GT(registros.size(), 1u);
    // Eleven fields when split at commas show that the setting reached the writer.
    EXPECT_EQ(registros[0].size(), 11);

    // "dois" is not accepted as a separator: the run fails with a message and leaves no file.
    configura("false", "dois");
    const HostRun ruim = r20({"--output", dir.filePath("ruim.csv")});
    EXPECT_EQ(ruim.code, 1);
    EXPECT_TRUE(ruim.err.contains("Separador de CSV inválido")) << ruim.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("ruim.csv")));
}

}  // namespace
