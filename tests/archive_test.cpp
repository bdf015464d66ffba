// The report archive, run alike on the embedded SQLite files and on a throw-away PostgreSQL server.
#include "core/archive/report_archive.h"
#include "core/archive/shared_database.h"
#include "core/reports/database.h"
#include "core/reports/report_file.h"
#include "demo/demo_data.h"
#include "throwaway_postgres.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <ostream>

using namespace ufd;
using archive::ReportArchive;
using ufd::testing::ThrowawayPostgres;

namespace {

enum class Backend { Sqlite, Postgres };

// Names the parameter in test listings (and so in ctest's names) instead of its bytes.
[[maybe_unused]] void PrintTo(Backend b, std::ostream* os) {
    *os << (b == Backend::Sqlite ? "SQLite" : "PostgreSQL");
}

// One server for every test of this process (ctest runs each test in its own process).
ThrowawayPostgres& server() {
    static ThrowawayPostgres instance;
    return instance;
}

// Stops the server when the tests end, failed ones included.
class ServerEnvironment : public ::testing::Environment {
public:
    void TearDown() override { server().stop(); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

QByteArray reportFile(int reports, std::uint32_t seed, int dayOffset = 0) {
    return demo::makeReportImage(reports, seed,
                                 QDateTime(QDate(2026, 3, 1).addDays(dayOffset), QTime(7, 0)));
}

struct ToolRun {
    int code = -1;
    QString out;
    QString err;
};

ToolRun finish(QProcess& p) {
    p.waitForFinished(300000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

class ArchiveTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        if (GetParam() == Backend::Sqlite) {
            url_ = QStringLiteral("sqlite:") + dir_.path();
        } else {
            if (ThrowawayPostgres::unavailableHere()) {
                GTEST_SKIP() << "no PostgreSQL on this machine";
            }
            ASSERT_TRUE(server().start()) << server().error().toStdString();
            static int databases = 0;
            const QString name = QStringLiteral("archive_%1").arg(++databases);
            ASSERT_TRUE(server().createDatabase(name)) << server().error().toStdString();
            url_ = server().url(name);
            qputenv(archive::kPasswordVariable, server().password().toUtf8());
        }
        QString error;
        const auto where = archive::parseDatabaseUrl(url_, dir_.path(), error);
        ASSERT_TRUE(where) << error.toStdString();
        where_ = *where;
        ASSERT_TRUE(open(store_));
    }

    bool open(reports::DataStore& store) {
        QString error;
        const bool ok = archive::openDatabases(store, where_, {}, error);
        EXPECT_TRUE(ok) << error.toStdString();
        return ok;
    }

    QString write(const QString& name, const QByteArray& image) {
        QFile f(dir_.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image);
        return f.fileName();
    }

    // ufdtool on this test's database, started but not waited for.
    std::unique_ptr<QProcess> startTool(const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(dir_.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (GetParam() == Backend::Postgres) {
            env.insert(QLatin1String(archive::kPasswordVariable), server().password());
        }
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(UFDTOOL_PATH),
                 args + QStringList{QStringLiteral("--database"), url_});
        return p;
    }
    ToolRun tool(const QStringList& args) { return finish(*startTool(args)); }

    archive::ArchivePage page(archive::ArchiveFilter filter) {
        filter.limit = 100000;
        const auto page = ReportArchive(store_.archiveDb()).list(filter);
        EXPECT_TRUE(page.has_value());
        return page.value_or(archive::ArchivePage{});
    }

    qint64 scalar(const QString& sql) {
        QSqlQuery q(store_.archiveDb());
        EXPECT_TRUE(q.exec(sql) && q.next()) << sql.toStdString();
        return q.value(0).toLongLong();
    }

    QTemporaryDir dir_;
    QString url_;
    archive::DatabaseLocation where_;
    reports::DataStore store_;
};

std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

TEST_P(ArchiveTest, EveryReportIsKeptOnceWhateverFilesBringIt) {
    ReportArchive archive(store_.archiveDb());
    const QByteArray first = reportFile(30, 7);
    const QByteArray longer = reportFile(50, 7); // the same 30, then 20 more

    auto r = archive.add(first, {QStringLiteral("a.bin"), QStringLiteral("ann")});
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.added, 30);
    r = archive.add(first, {QStringLiteral("a.bin"), QStringLiteral("ann")});
    EXPECT_EQ(r.added, 0);
    EXPECT_EQ(r.known, 30);
    r = archive.add(longer, {QStringLiteral("b.bin"), QStringLiteral("bob")});
    EXPECT_EQ(r.added, 20);
    EXPECT_EQ(r.known, 30);

    r = archive.add(first.left(4096), {});
    EXPECT_FALSE(r.ok());
    auto rows = reports::decodeReportFile(longer).rows;
    rows.pop_back();
    EXPECT_FALSE(archive.add(longer, rows, {}).ok()) << "rows of another file";

    const archive::ArchivePage all = page({});
    EXPECT_EQ(all.total, 50);
    ASSERT_EQ(all.entries.size(), 50u);
    QSet<QString> hashes;
    for (const auto& e : all.entries) {
        hashes.insert(e.hash);
        // Who brought a report first keeps it.
        EXPECT_EQ(e.sourceFile, e.fileNum < 30 ? "a.bin" : "b.bin");
        EXPECT_EQ(e.importedBy, e.fileNum < 30 ? "ann" : "bob");
    }
    EXPECT_EQ(hashes.size(), 50);
}

TEST_P(ArchiveTest, ListFiltersCountsAndPagesNewestFirst) {
    ReportArchive archive(store_.archiveDb());
    const QByteArray march = reportFile(120, 1);
    const QByteArray april = reportFile(90, 2, 31);
    ASSERT_TRUE(archive.add(march, {QStringLiteral("march.bin"), {}}).ok());
    ASSERT_TRUE(archive.add(april, {QStringLiteral("april.bin"), {}}).ok());
    std::vector<reports::ReportRow> rows = reports::decodeReportFile(march).rows;
    for (auto& row : reports::decodeReportFile(april).rows) {
        rows.push_back(std::move(row));
    }
    const auto expected = [&](auto keep) { return std::count_if(rows.begin(), rows.end(), keep); };

    const archive::ArchivePage all = page({});
    ASSERT_EQ(all.total, 210);
    for (std::size_t i = 1; i < all.entries.size(); ++i) {
        ASSERT_GE(all.entries[i - 1].fileDate, all.entries[i].fileDate) << "at " << i;
    }

    archive::ArchiveFilter f;
    f.from = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    f.to = QDateTime(QDate(2026, 4, 1), QTime(9, 0), Qt::UTC);
    f.nameContains = QStringLiteral("weld-00"); // either case
    const auto inRange = [&](const reports::ReportRow& r) {
        return r.FileDate >= f.from && r.FileDate <= f.to && r.FileName.startsWith("WELD-00");
    };
    archive::ArchivePage got = page(f);
    EXPECT_EQ(got.total, expected(inRange));
    EXPECT_GT(got.total, 0);
    for (const auto& e : got.entries) {
        EXPECT_TRUE(e.fileDate >= f.from && e.fileDate <= f.to)
            << e.fileDate.toString().toStdString();
    }

    // A page holds the newest matches, the count all of them.
    f.limit = 5;
    f.offset = 2;
    const auto paged = ReportArchive(store_.archiveDb()).list(f);
    ASSERT_TRUE(paged);
    EXPECT_EQ(paged->total, got.total);
    ASSERT_EQ(paged->entries.size(), 5u);
    EXPECT_EQ(paged->entries[0].id, got.entries[2].id);

    archive::ArchiveFilter probe;
    probe.probeName = rows[1].ProbeName;
    EXPECT_EQ(page(probe).total, expected([&](const reports::ReportRow& r) {
                  return r.ProbeName == probe.probeName;
              }));
    QSet<QString> probes;
    for (const auto& r : rows) {
        probes.insert(r.ProbeName);
    }
    EXPECT_EQ(archive.probeNames().size(), probes.size());

    archive::ArchiveFilter source;
    source.sourceFile = QStringLiteral("april.bin");
    EXPECT_EQ(page(source).total, 90);

    // Assigning is all or nothing: an unknown report leaves the known one unassigned.
    const qint64 one = all.entries[0].id;
    const qint64 two = all.entries[1].id;
    EXPECT_FALSE(archive.assignWorkpiece({one, 999999}, QStringLiteral("W-7")));
    archive::ArchiveFilter workpiece;
    workpiece.workpiece = QStringLiteral("W-7");
    EXPECT_EQ(page(workpiece).total, 0);
    ASSERT_TRUE(archive.assignWorkpiece({one, two}, QStringLiteral("W-7")))
        << archive.lastError().toStdString();
    got = page(workpiece);
    ASSERT_EQ(got.total, 2);
    EXPECT_EQ(got.entries[0].workpiece, "W-7");
    ASSERT_TRUE(archive.assignWorkpiece({two}, QString()));
    EXPECT_EQ(page(workpiece).total, 1);
}

// What the browser's display, the spreadsheet and the documents read must not depend on whether
// a report comes from the last import or from the archive.
TEST_P(ArchiveTest, EveryImportArchivesAndFetchGivesTheReportTablesColumns) {
    const QByteArray image = reportFile(40, 9);
    archive::archiveEveryImport(
        store_,
        [&] {
            return archive::ImportedImage{image, dir_.filePath("upload.bin")};
        },
        [] { return QStringLiteral("carol"); });
    reports::ReplaceResult r = store_.replaceReports(reports::decodeReportFile(image).rows);
    ASSERT_EQ(r.stored, 40);
    EXPECT_EQ(r.archived, 40) << r.archiveError.toStdString();
    r = store_.replaceReports(reports::decodeReportFile(image).rows);
    EXPECT_EQ(r.archived, 0);
    EXPECT_EQ(r.alreadyArchived, 40);

    // The scratch table stays in the station's own file.
    EXPECT_EQ(store_.scratchDb().driverName(), "QSQLITE");
    EXPECT_EQ(store_.archiveDb().tables().contains("tabDetectorReport"),
              GetParam() == Backend::Sqlite);

    QSqlQuery q(store_.scratchDb());
    ASSERT_TRUE(q.exec("SELECT * FROM tabDetectorReport"));
    std::map<int, QSqlRecord> scratch;
    while (q.next()) {
        scratch[q.value("FileNum").toInt()] = q.record();
    }
    ASSERT_EQ(scratch.size(), 40u);

    ReportArchive archive(store_.archiveDb());
    const archive::ArchivePage all = page({});
    ASSERT_EQ(all.entries.size(), 40u);
    for (const auto& e : all.entries) {
        const auto got = archive.fetch(e.id);
        ASSERT_TRUE(got) << archive.lastError().toStdString();
        EXPECT_EQ(got->entry.sourceFile, "upload.bin");
        EXPECT_EQ(got->entry.importedBy, "carol");
        const QSqlRecord& want = scratch.at(e.fileNum);
        ASSERT_EQ(got->row.count(), want.count());
        for (int i = 0; i < want.count(); ++i) {
            const QString name = want.fieldName(i);
            ASSERT_EQ(got->row.fieldName(i), name);
            EXPECT_EQ(got->row.value(i), want.value(i)) << name.toStdString();
            EXPECT_EQ(got->row.value(i).metaType(), want.value(i).metaType()) << name.toStdString();
        }
    }
    EXPECT_FALSE(archive.fetch(999999));
    EXPECT_TRUE(archive.lastError().isEmpty());
}

TEST_P(ArchiveTest, SchemaVersionIsRecordedAndANewerOneRefused) {
    EXPECT_EQ(archive::schemaVersion(store_.archiveDb()), archive::kSchemaVersion);
    // Opening again leaves a current schema as it is.
    reports::DataStore again;
    ASSERT_TRUE(open(again));
    EXPECT_EQ(archive::schemaVersion(again.archiveDb()), archive::kSchemaVersion);
    again.close();

    QSqlQuery q(store_.archiveDb());
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE \"tabSchemaVersion\" SET \"Version\" = %1")
                           .arg(archive::kSchemaVersion + 1)));
    reports::DataStore later;
    QString error;
    EXPECT_FALSE(archive::openDatabases(later, where_, {}, error));
    EXPECT_FALSE(later.isOpen());
    EXPECT_TRUE(error.contains(QString::number(archive::kSchemaVersion + 1)))
        << error.toStdString();
}

TEST_P(ArchiveTest, TwoProcessesImportingOverlappingFilesLoseAndDuplicateNothing) {
    store_.close(); // the processes make the schema themselves, both at once
    const QStringList files{write("a.bin", reportFile(600, 1)), write("b.bin", reportFile(1024, 1)),
                            write("c.bin", reportFile(600, 2)),
                            write("d.bin", reportFile(1024, 2))};
    QStringList reversed = files;
    std::reverse(reversed.begin(), reversed.end());
    auto one = startTool(QStringList{"archive", "import"} + files);
    auto two = startTool(QStringList{"archive", "import"} + reversed);
    const ToolRun a = finish(*one);
    const ToolRun b = finish(*two);
    ASSERT_EQ(a.code, 0) << a.err.toStdString();
    ASSERT_EQ(b.code, 0) << b.err.toStdString();
    EXPECT_TRUE(a.out.contains("[4/4]")) << a.out.toStdString();

    const auto added = [](const QString& out) {
        const auto m =
            QRegularExpression(QStringLiteral("new: (\\d+), already archived: (\\d+)")).match(out);
        return std::pair{m.captured(1).toInt(), m.captured(2).toInt()};
    };
    const auto [newA, knownA] = added(a.out);
    const auto [newB, knownB] = added(b.out);
    EXPECT_EQ(newA + knownA, 3248);
    EXPECT_EQ(newB + knownB, 3248);
    EXPECT_EQ(newA + newB, 2048);

    ASSERT_TRUE(open(store_));
    EXPECT_EQ(scalar("SELECT count(*) FROM \"tabReportArchive\""), 2048);
    EXPECT_EQ(scalar("SELECT count(DISTINCT \"ReportHash\") FROM \"tabReportArchive\""), 2048);
    EXPECT_EQ(scalar("SELECT count(*) FROM \"tabReportArchiveData\""), 2048);
}

TEST_P(ArchiveTest, UfdtoolImportsListsAndShows) {
    const QString file = write("w.bin", reportFile(25, 3));
    ToolRun r = tool({"import-report", file, "--user", "dora"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Reports archived: 25 new")) << r.out.toStdString();
    r = tool({"archive", "import", file, dir_.filePath("missing.bin")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains("new: 0, already archived: 25")) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("missing.bin")) << r.err.toStdString();

    r = tool({"archive", "list", "--name", "WELD-001", "--to", "2026-03-01", "--json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonObject list = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const auto rows = reports::decodeReportFile(reportFile(25, 3)).rows;
    const auto wanted = std::count_if(rows.begin(), rows.end(), [](const reports::ReportRow& row) {
        return row.FileName.startsWith("WELD-001") && row.FileDate.date() <= QDate(2026, 3, 1);
    });
    ASSERT_GT(wanted, 0);
    EXPECT_EQ(list["total"].toInt(), wanted);
    const QJsonObject first = list["entries"].toArray().at(0).toObject();
    EXPECT_EQ(first["sourceFile"].toString(), "w.bin");
    EXPECT_EQ(first["importedBy"].toString(), "dora");

    const QString id = QString::number(first["id"].toInteger());
    r = tool({"archive", "show", id, "--json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonObject shown = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(shown["columns"].toObject()["FileName"].toString(), first["fileName"].toString());
    EXPECT_FALSE(shown["columns"].toObject()["FileData"].toString().isEmpty());

    // The commands that read the last import find it in the local report table.
    r = tool({"csv", "--row", "2", "--out", dir_.filePath("w.csv")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();

    EXPECT_EQ(tool({"archive", "show", "999999"}).code, 1);
    EXPECT_EQ(tool({"archive", "show", "x"}).code, 2);
    EXPECT_EQ(tool({"archive", "list", "--from", "March"}).code, 2);
    EXPECT_EQ(tool({"archive", "import"}).code, 2);
}

TEST(ArchiveSettings, UrlsAndTheSettingsFileNeverTakeAPassword) {
    QTemporaryDir dir;
    const auto run = [&](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(UFDTOOL_PATH), args);
        return finish(p);
    };
    ToolRun r = run({"archive", "list", "--database", "postgresql://ann:secret@db.lab/ufd"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(archive::kPasswordVariable)) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("secret"));
    EXPECT_EQ(run({"archive", "list", "--database", "mysql://db.lab/ufd"}).code, 2);
    EXPECT_EQ(run({"archive", "list", "--database", "postgresql://ann@db.lab"}).code, 2);
    EXPECT_EQ(run({"archive", "list", "--database"}).code, 2);
    r = run({"init", "--database", "sqlite:" + dir.filePath("lab")});
    EXPECT_EQ(r.code, 1) << "a folder that does not exist";
    // An unreachable server is an error of the command, not of its arguments.
    EXPECT_EQ(run({"archive", "list", "--database", "postgresql://ann@127.0.0.1:1/ufd"}).code, 1);

    QString error;
    const auto url = archive::parseDatabaseUrl("postgresql://ann@db.lab:6543/ufd?sslmode=require",
                                               dir.path(), error);
    ASSERT_TRUE(url) << error.toStdString();
    EXPECT_EQ(url->server->describe(), "ann@db.lab:6543/ufd");
    EXPECT_EQ(url->server->options, QStringList{"sslmode=require"});
    EXPECT_EQ(url->folder, dir.path());

    const QString ini = dir.filePath(archive::kSettingsFileName);
    const auto settings = archive::locationFromSettings(ini, dir.path(), error);
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->server) << "no file: the embedded files";
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[server]\nhost=db.lab\nport=6543\ndatabase=ufd\nuser=ann\noptions=sslmode=require "
            "connect_timeout=3\n");
    f.close();
    const auto named = archive::locationFromSettings(ini, dir.path(), error);
    ASSERT_TRUE(named) << error.toStdString();
    ASSERT_TRUE(named->server);
    EXPECT_EQ(named->server->describe(), "ann@db.lab:6543/ufd");
    EXPECT_EQ(named->server->options, (QStringList{"sslmode=require", "connect_timeout=3"}));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("password=secret\n");
    f.close();
    EXPECT_FALSE(archive::locationFromSettings(ini, dir.path(), error));
    EXPECT_TRUE(error.contains(archive::kPasswordVariable));
}
