// orvane-import run as a process on registry files (and a test server): what it prints, its exit
// codes, the documents it makes, and that its check finds what ImportRun, the window's core, finds.

#include "coreregistry.h"
#include "importrun.h"
#include "importsource.h"
#include "pgtestserver.h"
#include "scratchfilesystem.h"
#include "testenvironment.h"
#include "testregistry.h"
#include "xlsxworkbook.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {
using Rows = QList<QStringList>;

const qint64 templateId = 40;
const QString header = QStringLiteral("Фамилия;Имя;Отчество;Дата рождения;Серия и номер");

struct ToolRun {
    int exitCode = -1;
    QStringList out; // stdout, one entry a line
    QString errors;
};

ToolRun runTool(const QStringList& args) {
    ToolRun run;
    QProcess process;
    process.start(binaryPath(QStringLiteral("orvane-import")), args);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The rows as a semicolon table or as a one-sheet workbook of strings.
bool writeSource(const QString& path, const Rows& rows) {
    if (path.endsWith(QLatin1String(".xlsx"))) {
        XlsxWorkbook book(path, QStringLiteral("Группа"));
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows.at(r).size(); ++c)
                if (!rows.at(r).at(c).isEmpty())
                    book.writeString(r, c, rows.at(r).at(c));
        QString error;
        return book.close(&error);
    }
    QStringList lines;
    for (const QStringList& row : rows)
        lines << row.join(QLatin1Char(';'));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(lines.join(QLatin1Char('\n')).toUtf8()) > 0;
}

Rows table(const QStringList& lines) {
    Rows rows;
    for (const QString& line : lines)
        rows << line.split(QLatin1Char(';'));
    return rows;
}

// A query on the file through a connection of its own, each row's cells joined by "|".
QStringList fileRows(const QString& path, const QString& statement) {
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(statement);
            while (query.next()) {
                QStringList cells;
                for (int i = 0; i < query.record().count(); ++i)
                    cells << (query.isNull(i) ? QStringLiteral("NULL") : query.value(i).toString());
                rows << cells.join(QLatin1Char('|'));
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    return rows;
}

// Every row the import could touch, in order: "unchanged" means this list is the same.
QStringList fileSnapshot(const QString& path) {
    QStringList rows;
    for (const QString& name : {"ProfDocuments", "ProfDetails", "ProfFrdo", "sqlite_sequence"})
        for (const QString& row : fileRows(path, QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(name)))
            rows << name + QLatin1Char(':') + row;
    return rows;
}

// The window's problem list for the documents, in the tool's format.
QStringList reportLines(const QVector<ImportDocument>& documents) {
    QStringList lines;
    for (const ImportDocument& document : documents) {
        const auto add = [&](const QVector<ImportProblem>& list, const char* word) {
            for (const ImportProblem& problem : list)
                lines << QStringLiteral("%1\t%2\t%3\t%4")
                             .arg(document.sourceRow + 1)
                             .arg(QLatin1String(word), ImportRun::columnTitle(problem.field), problem.text);
        };
        add(document.problems, "problem");
        add(document.warnings, "warning");
    }
    return lines;
}
} // namespace

class TestImportTool : public QObject {
    Q_OBJECT

    CoreRegistry _registry; // the settings layer, kept inside the test's folder
    std::unique_ptr<QTemporaryDir> _dir;
    QString _db;

    QString path(const QString& name) const { return _dir->filePath(name); }

    // Opens the file as the program does, runs `fill` on it, and lets go of it for the tool.
    bool withRegistry(const std::function<void()>& fill) {
        Database::useFile(_db);
        Database db(true);
        if (!db.isValid())
            return false;
        fill();
        db.commitAndClose();
        return true;
    }

private slots:
    void initTestCase() { _registry.setUp(); }

    void init() {
        _dir.reset(new QTemporaryDir);
        _db = path(QStringLiteral("registry.db"));
        // A document the registry holds and a template with a subject and FRDO values.
        QVERIFY(withRegistry([] {
            sql(QStringLiteral("INSERT INTO ProfDocuments (profId, fio1, fio2, birthDate, attNumber) VALUES "
                               "(5, 'Старый', 'Пётр', '1990-01-01', 'СВ 000001');"));
            sql(QStringLiteral("INSERT INTO ProfDocuments (profId, isTemplate, fio1, qual, issueDate) VALUES "
                               "(?, 1, 'Шаблон', 'Сварщик 3 разряда', '2024-06-30');"),
                {templateId});
            sql(QStringLiteral("INSERT INTO ProfDetails (profId, name, count) VALUES (?, 'Охрана труда', 8);"),
                {templateId});
            sql(QStringLiteral("INSERT INTO ProfFrdo (profId, frdo13) VALUES (?, 'Программа');"), {templateId});
        }));
    }

    void cleanup() { _dir.reset(); }

    void importsAndChecks_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("lines"); // the source, cells split by ";"
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("printed"); // stdout; "ID" stands for a new document's id
        QTest::addColumn<QStringList>("made");    // surname|attNumber|qual of the new documents
        QTest::addColumn<QString>("told");        // part of the standard error
        const QStringList group = {header, "Иванов;Иван;Иванович;01.02.2000;", "Петрова;Анна;;03.04.2001;"};
        const QStringList twice = {header, "Иванов;Иван;;01.02.2000;СВ 1", "Иванов;Иван;;01.02.2000;СВ 2"};
        const QString twiceText = QStringLiteral("warning\tФамилия\tПовторяется в файле: Иванов Иван, 01.02.2000 "
                                                 "(строки 2, 3)");
        const QStringList numbered = {"--first-number", "СВ 000010"};
        const QStringList none;
        for (const QString& format : {"csv", "xlsx"}) {
            const auto row = [&](const char* name, const QStringList& lines, const QStringList& args, int exitCode,
                                 const QStringList& printed, const QStringList& made, const QString& told = {}) {
                QTest::newRow(qPrintable(format + ": " + name))
                    << format << lines << args << exitCode << printed << made << told;
            };
            row("imports, numbered", group, numbered, 0, {"ID", "ID"}, {"Иванов|СВ 000010|", "Петрова|СВ 000011|"});
            row("check writes nothing", group, QStringList{"--check"} + numbered, 0, none, none);
            row("a row without a first name", {header, "Иванов;Иван;;;", "Сидоров;;;;"}, numbered, 8,
                {"3\tproblem\tИмя\tНе указано имя"}, none);
            row("a number the registry holds", group, {"--first-number", "СВ 000001"}, 8,
                {"2\tproblem\tСерия/номер\tНомер свидетельства уже есть в реестре: СВ 000001"}, none);
            row("a title above the header, the template's values", {"Группа 12;;;;", header, "Иванов;Иван;;;СВ 7"},
                {"--template", QString::number(templateId)}, 0, {"ID"}, {"Иванов|СВ 7|Сварщик 3 разряда"});
            // The row of titles is no document even when no header is chosen.
            row("no header row", group, {"--header-row", "0"}, 8,
                {"2\tproblem\tФамилия\tНе указана фамилия", "2\tproblem\tИмя\tНе указано имя",
                 "3\tproblem\tФамилия\tНе указана фамилия", "3\tproblem\tИмя\tНе указано имя"},
                none);
            row("the header row given below a title", {"Фамилия;Имя;;;", header, "Иванов;Иван;;;СВ 8"},
                {"--header-row", "2"}, 0, {"ID"}, {"Иванов|СВ 8|"});
            // Warnings do not stop a scripted import; they go to the standard error.
            row("the same person twice imports", twice, none, 0, {"ID", "ID"}, {"Иванов|СВ 1|", "Иванов|СВ 2|"},
                "2\t" + twiceText);
            row("the same person twice, checked", twice, {"--check"}, 0, {"2\t" + twiceText, "3\t" + twiceText}, none);
            row("a table without rows", {header}, none, 0, none, none, "no rows to import");
        }
    }

    void importsAndChecks() {
        QFETCH(QString, format);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QStringList, printed);
        QFETCH(QStringList, made);
        QFETCH(QString, told);
        const QString source = path(QStringLiteral("group.") + format);
        QVERIFY(writeSource(source, table(lines)));
        const QStringList before = fileSnapshot(_db);
        const ToolRun run = runTool(QStringList{"--db", _db} + args + QStringList{source});
        QVERIFY2(run.exitCode == exitCode, qPrintable(QString::number(run.exitCode) + run.errors));
        const QString newOnes = QStringLiteral(" FROM ProfDocuments WHERE profId > %1 ORDER BY profId").arg(templateId);
        const QStringList ids = fileRows(_db, QStringLiteral("SELECT profId") + newOnes);
        QStringList expected = printed;
        for (int i = 0, next = 0; i < expected.size(); ++i)
            if (expected.at(i) == QLatin1String("ID"))
                expected[i] = ids.value(next++);
        QCOMPARE(run.out, expected);
        QCOMPARE(fileRows(_db, QStringLiteral("SELECT fio1, attNumber, COALESCE(qual, '')") + newOnes), made);
        if (made.isEmpty())
            QCOMPARE(fileSnapshot(_db), before);
        // The template's subjects come with its values.
        if (args.contains(QStringLiteral("--template")))
            for (const QString& id : ids)
                QCOMPARE(fileRows(_db, QStringLiteral("SELECT name FROM ProfDetails WHERE profId = %1").arg(id)),
                         QStringList{"Охрана труда"});
        QVERIFY2(run.errors.contains(told), qPrintable(run.errors));
        // After an import a script reads the warning lines on stderr, and nothing else.
        if (exitCode == 0 && !made.isEmpty())
            for (const QString& line : run.errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                QVERIFY2(line.split(QLatin1Char('\t')).size() == 4, qPrintable(line));
    }

    // --check prints, line by line, what the window's core finds in the same file, and so does an
    // import that a problem stops.
    void checkAgreesWithTheCore_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("check") << QStringList{"--check", "--first-number", "СВ 000001", "--first-reg", "Р-1"};
        QTest::newRow("import stopped") << QStringList{"--first-number", "СВ 000001", "--first-reg", "Р-1"};
    }

    void checkAgreesWithTheCore() {
        QFETCH(QStringList, args);
        const QString source = path(QStringLiteral("mixed.csv"));
        QVERIFY(writeSource(source,
                            table({"Список;;;;;;", "ФИО;Дата рождения;Пол;СНИЛС;Дата выдачи;;",
                                   "Старый Пётр;01.01.1990;м;112-233-445 95;01.07.2024",
                                   "Новиков Илья Ильич;31.02.2000;ж;112-233-445 00;01.07.2024",
                                   "Новиков Илья Ильич;;x;;01.07.1024", ";;;;;;", "Кузнецова;01.01.2030;ж;;01.07.2024",
                                   // A line break inside a cell that a problem quotes.
                                   "Морозов Иван;\"31.02\n2000\";м;;01.07.2024"})));
        QStringList expected;
        QVERIFY(withRegistry([&] {
            ImportSource reader;
            ImportTable read;
            QString error;
            QVERIFY2(reader.open(source, &error) && reader.readSheet(0, &read, &error), qPrintable(error));
            ImportOptions options;
            options.headerRow = ImportPlan::findHeaderRow(read, nullptr);
            options.columns = ImportRun::columnsOf(read, options.headerRow);
            options.firstAttNumber = QStringLiteral("СВ 000001");
            options.firstRegNumber = QStringLiteral("Р-1");
            ImportRun run;
            ImportRun::Unread unread;
            expected = reportLines(run.build(read, options, &unread));
            QVERIFY(unread.isEmpty());
        }));
        for (QString& line : expected)
            line = line.section('\t', 0, 2) + '\t' + line.section('\t', 3).replace('\t', ' ').replace('\n', ' ');
        QVERIFY(expected.size() >= 5);
        QVERIFY(!expected.filter("\twarning\t").isEmpty());
        QVERIFY(!expected.filter("31.02 2000").isEmpty());
        const QStringList before = fileSnapshot(_db);
        const ToolRun run = runTool(QStringList{"--db", _db} + args + QStringList{source});
        QCOMPARE(run.exitCode, 8);
        QCOMPARE(run.out, expected);
        QCOMPARE(fileSnapshot(_db), before);
    }

    // Files saved by LibreOffice and Gnumeric: the tool's check equals the core's, line by line, and
    // the documents are the people of the list (no row of titles among them).
    void agreesOnFilesOfOtherPrograms_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("documents");
        QTest::addColumn<QString>("firstSurname");
        QTest::newRow("ods, LibreOffice, two-row header") << "ods/calc-group.ods" << 3 << "Иванов";
        QTest::newRow("ods, Gnumeric") << "ods/gnumeric-group.ods" << 3 << "Иванов";
        QTest::newRow("ods, Gnumeric from CSV") << "ods/gnumeric-csv.ods" << 3 << "Иванов";
        QTest::newRow("xls, LibreOffice") << "xls/libreoffice-group.xls" << 3 << "Иванов";
        QTest::newRow("xls, Gnumeric") << "xls/gnumeric-group.xls" << 3 << "Иванов";
        QTest::newRow("xls, Gnumeric, Excel 95") << "xls/gnumeric-group-biff7.xls" << 3 << "Иванов";
        QTest::newRow("xls, LibreOffice, 1,000 rows") << "xls/libreoffice-rows.xls" << 1000 << "Петров-1";
        QTest::newRow("xlsx, LibreOffice, two-row header") << "layouts/twolevelheader.xlsx" << 3 << "Иванов";
    }

    void agreesOnFilesOfOtherPrograms() {
        QFETCH(QString, file);
        QFETCH(int, documents);
        QFETCH(QString, firstSurname);
        const QString source = testDataPath(QStringLiteral("imports/") + file);
        QStringList expected;
        QVector<ImportDocument> built;
        QVERIFY(withRegistry([&] {
            ImportSource reader;
            ImportTable read;
            QString error;
            QVERIFY2(reader.open(source, &error) && reader.readSheet(0, &read, &error), qPrintable(error));
            ImportOptions options;
            options.headerRow = ImportPlan::findHeaderRow(read, nullptr);
            options.columns = ImportRun::columnsOf(read, options.headerRow);
            ImportRun run;
            ImportRun::Unread unread;
            built = run.build(read, options, &unread);
            expected = reportLines(built);
        }));
        for (QString& line : expected)
            line = line.section('\t', 0, 2) + '\t' + line.section('\t', 3).replace('\t', ' ').replace('\n', ' ');
        QCOMPARE(built.size(), documents);
        QCOMPARE(built.first().text(ImportField::Surname), firstSurname);
        const ToolRun run = runTool({"--db", _db, "--check", source});
        QCOMPARE(run.exitCode, expected.filter("\tproblem\t").isEmpty() ? 0 : 8);
        QCOMPARE(run.out, expected);
    }

    // The registry refuses the write: exit 10, its reason told, nothing kept of the documents.
    void writeRefused() {
        QVERIFY(withRegistry([] {
            sql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON ProfDocuments "
                               "BEGIN SELECT RAISE(ABORT, 'запись запрещена'); END;"));
        }));
        const QString source = path(QStringLiteral("group.csv"));
        QVERIFY(writeSource(source, table({header, "Иванов;Иван;;;СВ 5", "Петров;Пётр;;;СВ 6"})));
        const QStringList before = fileSnapshot(_db);
        const ToolRun run = runTool({"--db", _db, "--template", QString::number(templateId), source});
        QCOMPARE(run.exitCode, 10);
        QCOMPARE(run.out, QStringList());
        QVERIFY2(run.errors.contains(QStringLiteral("запись запрещена")), qPrintable(run.errors));
        QVERIFY2(run.errors.contains(QStringLiteral("nothing imported")), qPrintable(run.errors));
        QCOMPARE(fileSnapshot(_db), before);
    }

    void refused_data() {
        QTest::addColumn<QStringList>("args"); // DB, SOURCE and ROOT stand for their paths
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message"); // part of the standard error
        QTest::newRow("no arguments") << QStringList() << 2 << "--db is missing";
        QTest::newRow("no source") << QStringList{"--db", "DB"} << 2 << "SOURCE is missing";
        QTest::newRow("two sources") << QStringList{"--db", "DB", "SOURCE", "SOURCE"} << 2 << "one SOURCE only";
        QTest::newRow("unknown option") << QStringList{"--db", "DB", "--sheets", "2", "SOURCE"} << 2
                                        << "unknown argument --sheets";
        QTest::newRow("option without a value")
            << QStringList{"--db", "DB", "SOURCE", "--sheet"} << 2 << "--sheet needs a value";
        QTest::newRow("sheet 0") << QStringList{"--db", "DB", "--sheet", "0", "SOURCE"} << 2 << "--sheet needs";
        QTest::newRow("sheet two of a text")
            << QStringList{"--db", "DB", "--sheet", "2", "SOURCE"} << 2 << "has 1 sheet";
        QTest::newRow("header row not a number")
            << QStringList{"--db", "DB", "--header-row", "x", "SOURCE"} << 2 << "--header-row needs";
        QTest::newRow("header row below the table")
            << QStringList{"--db", "DB", "--header-row", "9", "SOURCE"} << 2 << "the table has 3 rows";
        QTest::newRow("no template of that id") << QStringList{"--db", "DB", "--template", "5", "SOURCE"} << 2
                                                << "--template 5: no template has this id; the templates: 40 Шаблон";
        QTest::newRow("a password in the address")
            << QStringList{"--db", "postgresql://clerk:secret@localhost/registry", "SOURCE"} << 2 << "PGPASSWORD";
        QTest::newRow("no source file") << QStringList{"--db", "DB", "ROOT/none.csv"} << 4
                                        << "unreadable source ROOT/none.csv";
        QTest::newRow("a folder as the source") << QStringList{"--db", "DB", "ROOT"} << 4 << "unreadable source";
        QTest::newRow("a damaged workbook")
            << QStringList{"--db", "DB", "ROOT/broken.xlsx"} << 4 << "unreadable source";
        QTest::newRow("no database") << QStringList{"--db", "ROOT/none.db", "SOURCE"} << 6
                                     << "database not usable: no database file";
        QTest::newRow("no database, check")
            << QStringList{"--db", "ROOT/none.db", "--check", "SOURCE"} << 6 << "database not usable";
        QTest::newRow("not a database") << QStringList{"--db", "SOURCE", "SOURCE"} << 6 << "database not usable";
    }

    void refused() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const QString source = path(QStringLiteral("group.csv"));
        QVERIFY(writeSource(source, table({header, "Иванов;Иван;;;", "Петров;Пётр;;;"})));
        QFile broken(path(QStringLiteral("broken.xlsx")));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write(QByteArray("PK\x03\x04", 4) + QByteArray(500, 'x')));
        broken.close();
        for (QString& arg : args)
            arg = arg == QLatin1String("DB") ? _db : arg == QLatin1String("SOURCE") ? source : arg;
        for (QString& arg : args)
            arg.replace(QLatin1String("ROOT"), _dir->path());
        message.replace(QLatin1String("ROOT"), _dir->path());
        const QStringList before = fileSnapshot(_db);
        const ToolRun run = runTool(args);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
        QCOMPARE(run.out, QStringList());
        QCOMPARE(fileSnapshot(_db), before);
        // A missing registry is not made.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("none.db"))));
    }

    // The program holds its registry for as long as it runs: the tool waits for nothing and writes nothing.
    void heldByTheProgram() {
        const QString source = path(QStringLiteral("group.csv"));
        QVERIFY(writeSource(source, table({header, "Иванов;Иван;;;СВ 5"})));
        ToolRun run;
        QStringList before, after;
        QVERIFY(withRegistry([&] {
            before = registrySnapshot();
            run = runTool({"--db", _db, source});
            after = registrySnapshot();
        }));
        QCOMPARE(run.exitCode, 6);
        QVERIFY2(run.errors.contains(QStringLiteral("database not usable")), qPrintable(run.errors));
        QCOMPARE(after, before);
    }

    // A registry file that cannot be written is refused for an import and may still be checked.
    void readOnlyRegistry() {
        ScratchFileSystem scratch(path(QStringLiteral("scratch")), 8 * 1024 * 1024);
        if (!scratch.canBeReadOnly())
            QSKIP("writes cannot be refused here");
        const QString db = scratch.path() + QStringLiteral("/registry.db");
        QVERIFY(QFile::copy(_db, db));
        const QString source = path(QStringLiteral("group.csv"));
        QVERIFY(writeSource(source, table({header, "Иванов;Иван;;;СВ 5"})));
        QVERIFY(scratch.setReadOnly(true));
        const ToolRun refused = runTool({"--db", db, source});
        const ToolRun checked = runTool({"--db", db, "--check", source});
        QVERIFY(scratch.setReadOnly(false));
        QCOMPARE(refused.exitCode, 6);
        QVERIFY2(refused.errors.contains(QStringLiteral("database not usable")), qPrintable(refused.errors));
        QCOMPARE(checked.exitCode, 0);
        QCOMPARE(fileSnapshot(db), fileSnapshot(_db));
    }

    // On a server: a database without a registry is refused, not given one; a registry is imported into.
    void onServer() {
        QString error;
        PgTestServer* server = PgTestServer::shared(&error);
        if (!server)
            QSKIP(qPrintable(QStringLiteral("no test server: ") + error));
        const QString empty = server->createDatabase(&error);
        const QString name = server->createDatabase(&error);
        QVERIFY2(!name.isEmpty(), qPrintable(error));
        Database::useServer(server->addressOf(name));
        {
            Database db(true);
            QVERIFY(db.isValid());
            db.commitAndClose();
        }
        Database::useDataFolderFile();
        const QString source = path(QStringLiteral("group.csv"));
        QVERIFY(writeSource(source, table({header, "Иванов;Иван;;;СВ 5", "Петров;Пётр;;;СВ 6"})));
        const ToolRun none = runTool({"--db", server->addressOf(empty).toUrl(), source});
        QCOMPARE(none.exitCode, 6);
        QVERIFY2(none.errors.contains(QStringLiteral("нет реестра")), qPrintable(none.errors));
        const ToolRun run = runTool({"--db", server->addressOf(name).toUrl(), source});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(run.out.size(), 2);
        const ToolRun again = runTool({"--db", server->addressOf(name).toUrl(), "--check", source});
        QCOMPARE(again.exitCode, 8);
        QCOMPARE(again.out.filter(QStringLiteral("\tproblem\tСерия/номер\t")).size(), 2);
        QStringList names;
        bool made = true;
        {
            QSqlDatabase db = server->connect(QStringLiteral("count"), name, &error);
            QSqlQuery query(db);
            query.exec(QStringLiteral("SELECT fio1 FROM ProfDocuments ORDER BY profId"));
            while (query.next())
                names << query.value(0).toString();
            QSqlDatabase other = server->connect(QStringLiteral("empty"), empty, &error);
            QSqlQuery tables(other);
            made = !tables.exec(QStringLiteral("SELECT to_regclass('profdocuments') IS NOT NULL")) || !tables.next() ||
                   tables.value(0).toBool();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("count"));
        QSqlDatabase::removeDatabase(QStringLiteral("empty"));
        QCOMPARE(names, QStringList({"Иванов", "Петров"}));
        QVERIFY(!made);
    }
};

ORVANE_TEST(TestImportTool)
#include "tst_importtool.moc"
