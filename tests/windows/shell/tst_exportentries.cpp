#include "armedprobe.h"
#include "documentfilter.h"
#include "documentsmodel.h"
#include "documentstable.h"
#include "exportfixture.h"
#include "filedialog.h"
#include "frdodialog.h"
#include "frdoexport.h"
#include "guifixture.h"
#include "mainwindow.h"
#include "myfiltermodel.h"
#include "scratchfilesystem.h"
#include "testdatabase.h"
#include "testenvironment.h"
#include "testregistry.h"
#include "registrybackup.h"
#include "xlsxexport.h"
#include "xlsxworkbook.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <algorithm>

namespace {
// The ids the document list shows under these filters, ascending.
QList<qint64> listedIds(const FilterListType& list) {
    DocumentsModel model;
    model.reload();
    MyFilterModel filter;
    filter.setSourceModel(&model);
    filter.setFilterList(list);
    QList<qint64> ids;
    for (int row = 0; row < filter.rowCount(); ++row)
        ids << filter.index(row, 0).data().toLongLong();
    std::sort(ids.begin(), ids.end());
    return ids;
}
} // namespace

// Opened workbooks, as the desktop would be asked to open them.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// The two menu entries of the registry window and the command-line tool write the same workbooks.
class TestExportEntries : public QObject {
    Q_OBJECT

    UrlRecorder urls;

    // As typed into the filter panel's name field.
    static void typeName(GuiFixture& f, const QString& text) {
        auto* edit = f.widget<QLineEdit>("lineEditFio1");
        edit->setText(text);
        emit edit->textEdited(text);
    }

    // The FRDO check lists the documents with incomplete FRDO data; all of them are exported.
    static void exportAllChecked(GuiFixture& f, const QString& action) {
        if (action == QLatin1String("actionFrdo"))
            f.whenModal([](QWidget* check) { check->findChild<QPushButton*>("pushButtonExportAll")->click(); });
    }

    static void fillRegistry() {
        insertRows("ProfDocuments",
                   {"profId", "isTemplate", "fio1", "fio2", "fio3", "qual", "issueDate", "editDate", "attNumber",
                    "regNumber", "profession", "protocolDate", "protocolNumber"},
                   documents);
        insertRows("ProfFrdo", frdoKeys, frdoRows);
    }

private slots:
    void initTestCase() { QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open"); }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    void init() { urls.opened.clear(); }

    // The book holds what the list shows: the core's filter and the list's proxy agree on the
    // registry the workbooks are written from.
    void bookHoldsWhatTheListShows_data() { addBookFilterRows(); }
    void bookHoldsWhatTheListShows() {
        QFETCH(FilterListType, filters);
        TestDatabase data;
        QVERIFY(data.open() && data.db()->isValid());
        fillRegistry();
        QList<qint64> shown = DocumentFilter::fromList(filters).shownIds();
        std::sort(shown.begin(), shown.end());
        QCOMPARE(shown, listedIds(filters));
    }

    // Under the name filter "иванов" both workbooks hold Иванов, Иванова and Иванов again, the FRDO
    // one only those with FRDO data; the note about the filters comes once when switched off.
    void menuEntries_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("firstColumn");
        QTest::newRow("registry book") << "actionExport" << QStringList{"1", "2", "3"};
        QTest::newRow("FRDO") << "actionFrdo"
                              << QStringList{"Свидетельство о профессии рабочего",
                                             "Свидетельство о профессии рабочего"};
    }
    void menuEntries() {
        QFETCH(QString, action);
        QFETCH(QStringList, firstColumn);
        GuiFixture f;
        fillRegistry();
        auto* window = f.build<MainWindow>();
        QTRY_VERIFY(f.widget<QAction>("actionShowToolbar")->isChecked() && window->hasExportLayout("FRDO"));
        typeName(f, QStringLiteral("иванов"));
        QTRY_COMPARE(window->documentsTable()->model()->rowCount(), 3);
        // Another, unfiltered list made later does not change what the window exports.
        DocumentsTable stray;
        const QString path = f.env().root() + QStringLiteral("/out.xlsx");
        f.answerNextBox(QMessageBox::Ok, true);
        FileDialog::setNextFileName(path);
        exportAllChecked(f, action);
        QVERIFY(f.trigger(action));
        QCOMPARE(MessageBox::lastShown().text,
                 QStringLiteral("При экспорте в Excel будут применены текущие настройки фильтрации"));
        QCOMPARE(FileDialog::captions().last(), QStringLiteral("Экспорт в Excel"));
        QCOMPARE(urls.opened, QList<QUrl>{QUrl::fromLocalFile(path)});
        QCOMPARE(Sheet(path).column(0), firstColumn);

        // Switched off, the note is not shown again.
        const int boxes = MessageBox::shown().size();
        FileDialog::setNextFileName(QString());
        exportAllChecked(f, action);
        QVERIFY(f.trigger(action));
        QCOMPARE(MessageBox::shown().size(), boxes);
    }

    void refusals_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("FRDO of an empty list") << "actionFrdo"
                                               << "нет такого"
                                               << ""
                                               << ""
                                               << "Не выбрано ни одной записи.";
        QTest::newRow("book into a missing folder") << "actionExport"
                                                    << ""
                                                    << "/missing/out.xlsx"
                                                    << "Не удалось сохранить файл"
                                                    << "/missing/out.xlsx";
        QTest::newRow("FRDO into a missing folder") << "actionFrdo"
                                                    << ""
                                                    << "/missing/out.xlsx"
                                                    << "Не удалось сохранить файл"
                                                    << "/missing/out.xlsx";
    }
    void refusals() {
        QFETCH(QString, action);
        QFETCH(QString, filter);
        QFETCH(QString, target);
        QFETCH(QString, title);
        QFETCH(QString, text);
        GuiFixture f;
        fillRegistry();
        auto* window = f.build<MainWindow>();
        QTRY_VERIFY(f.widget<QAction>("actionShowToolbar")->isChecked() && window->hasExportLayout("FRDO"));
        typeName(f, filter);
        QTRY_COMPARE(window->documentsTable()->model()->rowCount(), filter.isEmpty() ? 5 : 0);
        f.answerNextBox(QMessageBox::Ok);
        if (!target.isEmpty())
            FileDialog::setNextFileName(f.env().root() + target);
        const int dialogs = FileDialog::captions().size();
        if (filter.isEmpty())
            exportAllChecked(f, action);
        QVERIFY(f.trigger(action));
        const MessageBox::Shown box = MessageBox::lastShown();
        QCOMPARE(box.title, title);
        QVERIFY2(box.text.contains(text), qPrintable(box.text));
        QCOMPARE(FileDialog::captions().size(), dialogs + (target.isEmpty() ? 0 : 1));
        QVERIFY(urls.opened.isEmpty());
        QVERIFY(!QFileInfo::exists(f.env().root() + QStringLiteral("/missing")));
    }

    // A text too long for a cell: the window says which document and column, and writes nothing.
    void tooLongTextInTheWindow() {
        GuiFixture f;
        fillRegistry();
        insertRows("ProfDocuments", {"profId", "isTemplate", "fio1", "qual"},
                   {{77, 0, "Длинный", QString(XlsxWorkbook::maxCellText + 1, QLatin1Char('x'))}});
        auto* window = f.build<MainWindow>();
        QTRY_VERIFY(f.widget<QAction>("actionShowToolbar")->isChecked() && window->hasExportLayout("FRDO"));
        QTRY_COMPARE(window->documentsTable()->model()->rowCount(), 6);
        const QString path = f.env().root() + QStringLiteral("/out.xlsx");
        f.answerNextBox(QMessageBox::Ok);
        FileDialog::setNextFileName(path);
        QVERIFY(f.trigger("actionExport"));
        const MessageBox::Shown box = MessageBox::lastShown();
        QCOMPARE(box.title, QStringLiteral("Не удалось сохранить файл"));
        for (const QString& part :
             {QStringLiteral("«Длинный» (номер записи 77)"), QStringLiteral("«Наименование квалификации»")})
            QVERIFY2(box.text.contains(part), qPrintable(box.text));
        QVERIFY(urls.opened.isEmpty());
        QVERIFY(!QFileInfo::exists(path));
    }

    // The numbers of the original keep their leading zeros from the FRDO dialog to the workbook.
    void leadingZeros() {
        GuiFixture f;
        const qint64 id = insertRow("ProfDocuments", {{"fio1", "Нулева"}, {"isTemplate", 0}});
        insertRow("ProfFrdo", {{"profId", id}, {"StateDuplicate", 1}, {"docSerialOrig", "1"}});
        auto* dialog = f.build<FrdoDialog>();
        dialog->setDocId(id);
        QTRY_VERIFY(isArmed(dialog)); // change tracking is armed
        const QStringList typed = {"000123", "000456", "0007"};
        const char* const edits[] = {"lineEditDocSerialOrig", "lineEditDocNumberOrig", "lineEditRegNumberOrig"};
        for (int i = 0; i < typed.size(); ++i) {
            auto* edit = f.widget<QLineEdit>(QLatin1String(edits[i]));
            edit->clear();
            QTest::keyClicks(edit, typed[i]);
        }
        f.widget<QPushButton>("pushButtonSave")->click();
        QSqlQuery stored = runSql("SELECT docSerialOrig, docNumberOrig, regNumberOrig, typeof(docSerialOrig) FROM "
                                  "ProfFrdo WHERE profId = ?",
                                  {id});
        QVERIFY(stored.next());
        QCOMPARE((QStringList{stored.value(0).toString(), stored.value(1).toString(), stored.value(2).toString()}),
                 typed);
        QCOMPARE(stored.value(3).toString(), QStringLiteral("text"));

        const QString path = f.env().root() + QStringLiteral("/frdo.xlsx");
        QString error;
        QVERIFY2(XlsxExport::write(FrdoExport::layout(), {id}, path, &error), qPrintable(error));
        const Sheet sheet(path);
        QCOMPARE(sheet.row(1).mid(27, 3), typed);
    }

    // orvane-export (and, on a registry the program holds, mzrpt-render): exit codes, messages,
    // and the workbooks the program's writers make from the same database under the same filters.
    void commandLineTool_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("registry"); // a copy; only its tables; damaged; held by the program
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("fio");
        QTest::addColumn<QString>("message"); // part of the standard error
        const QString tool = QStringLiteral("orvane-export");
        const auto row = [&](const char* name, const QStringList& args, int exitCode, const QString& kind = {},
                             const QStringList& fio = {}, const QString& registry = QStringLiteral("copy"),
                             const QString& message = {}, const QString& program = QStringLiteral("orvane-export")) {
            QTest::newRow(name) << program << registry << args << exitCode << kind << fio << message;
        };
        row("no arguments", {}, 2);
        row("both workbooks", {"--db", "DB", "--book", "OUT", "--frdo", "OUT"}, 2);
        row("a bad date", {"--db", "DB", "--book", "OUT", "--issued", "2016-04-01", "01.05.2016"}, 2);
        row("no database", {"--db", "ROOT/none.db", "--book", "OUT"}, 6);
        row("no database file", {"--db", "ROOT/note.txt", "--book", "OUT"}, 6);
        row("a password in the address", {"--db", "postgresql://clerk:secret@localhost/registry", "--book", "OUT"}, 2,
            {}, {}, QStringLiteral("copy"), QStringLiteral("PGPASSWORD"));
        row("output not written", {"--db", "DB", "--frdo", "ROOT/missing/out.xlsx"}, 4);
        row("book with a text too long for a cell", {"--db", "DB", "--book", "OUT"}, 4, {}, {}, "long",
            "«Длинный» (номер записи 77)");
        row("FRDO with a text too long for a cell", {"--db", "DB", "--frdo", "OUT"}, 4, {}, {}, "long",
            "«Длинный» (номер записи 77)");
        row("book with a full temporary folder", {"--db", "DB", "--book", "OUT"}, 4, {}, {}, "full temp",
            "Недостаточно места во временной папке");
        row("read-only output", {"--db", "DB", "--book", "READONLY"}, 4);
        row("book, filtered",
            {"--db", "DB", "--book", "OUT", "--fio", "ИВАНОВ", "--issued", "2016-04-02", "2016-04-30"}, 0, "book",
            {"Иванов Алексей ", "ИВАНОВА Мария Петровна"});
        row("FRDO, filtered", {"--db", "DB", "--frdo", "OUT", "--qual", "повар третьего"}, 0, "frdo", {"ИВАНОВА"});
        row("FRDO of a 64-bit id", {"--db", "DB", "--frdo", "OUT", "--fio", "дальний"}, 0, "frdo", {"Дальний"});
        row("book of a registry with only its tables", {"--db", "DB", "--book", "OUT", "--fio", "дальний"}, 0, "book",
            {"Дальний  "}, "tables");
        row("FRDO of a registry with only its tables", {"--db", "DB", "--frdo", "OUT", "--fio", "ИВАНОВ"}, 0, "frdo",
            {"Иванов", "ИВАНОВА"}, "tables");
        row("book of a damaged registry", {"--db", "DB", "--book", "OUT"}, 6, {}, {}, "damaged", "database not usable");
        row("FRDO of a damaged registry", {"--db", "DB", "--frdo", "OUT"}, 6, {}, {}, "damaged", "database not usable");
        const QString held = QStringLiteral("реестр открыт программой Orvane; закройте её или ");
        row("registry held by the program", {"--db", "DB", "--frdo", "OUT"}, 6, {}, {}, "held", held);
        row("registry held by the program, render tool", {"--db", "DB", "--type", "701", "--doc", "1", "OUT"}, 6, {},
            {}, "held", held, "mzrpt-render");
    }
    void commandLineTool() {
        QFETCH(QString, tool);
        QFETCH(QString, registry);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, kind);
        QFETCH(QStringList, fio);
        QFETCH(QString, message);
        QTemporaryDir root;
        TestDatabase data;
        QVERIFY(data.open());
        fillRegistry();
        insertRows("ProfDocuments", {"profId", "isTemplate", "fio1"}, {{Q_INT64_C(4611686018427387904), 0, "Дальний"}});
        insertRows("ProfFrdo", {"profId", "docType"}, {{Q_INT64_C(4611686018427387904), "Свидетельство"}});
        QString db = root.filePath(QStringLiteral("Orvane.db"));
        if (registry == QLatin1String("held")) {
            db = data.filePath();
        } else {
            if (registry == QLatin1String("full temp")) {
                // Enough to sort in temporary files: the sort, not only the workbook, finds no room.
                QVERIFY(QSqlDatabase::database().transaction());
                for (int i = 0; i < 20000; ++i)
                    insertRow("ProfDocuments", {{"isTemplate", 0}, {"fio1", QString(200, QChar(0x0416))}});
                QVERIFY(QSqlDatabase::database().commit());
            }
            if (registry == QLatin1String("long")) {
                const QString text(XlsxWorkbook::maxCellText + 1, QLatin1Char('x'));
                insertRows("ProfDocuments", {"profId", "isTemplate", "fio1", "qual"}, {{77, 0, "Длинный", text}});
                insertRows("ProfFrdo", {"profId", "frdo14"}, {{77, text}});
            }
            if (registry == QLatin1String("damaged")) {
                QVERIFY(QSqlDatabase::database().transaction());
                for (int i = 0; i < 3000; ++i)
                    insertRow("ProfDocuments", {{"isTemplate", 0}, {"fio1", QString(200, QChar(0x0416))}});
                QVERIFY(QSqlDatabase::database().commit());
            }
            QVERIFY(RegistryBackup(*data.db()).backup(db));
            data.close();
        }
        if (registry == QLatin1String("tables")) {
            // As another program would leave it: the tables without the views the program adds.
            QCOMPARE(execOnFile(db, {"DROP VIEW ViewProfDocuments", "DROP VIEW ViewProfDetails"}), QString());
        } else if (registry == QLatin1String("damaged")) {
            // The schema at the start of the file stays readable, the documents at its end do not.
            QFile file(db);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 from = file.size() / 2;
            QVERIFY(file.seek(from));
            QVERIFY(file.write(QByteArray(int(file.size() - from), char(0xA5))) > 0);
        }
        QFile note(root.filePath(QStringLiteral("note.txt")));
        QVERIFY(note.open(QIODevice::WriteOnly) && note.write("not a database") > 0);
        note.close();
        const QString out = root.filePath(tool == QLatin1String("mzrpt-render") ? "out.pdf" : "out.xlsx");
        const QString readOnly = root.filePath(QStringLiteral("read-only.xlsx"));
        QFile old(readOnly);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("previous") == 8);
        old.close();
        const auto readOnlyMode = QFileDevice::ReadOwner | QFileDevice::ReadGroup;
        QVERIFY(QFile::setPermissions(readOnly, readOnlyMode));
        for (QString& arg : args)
            arg = arg == QLatin1String("DB")         ? db
                  : arg == QLatin1String("OUT")      ? out
                  : arg == QLatin1String("READONLY") ? readOnly
                                                     : arg.replace("ROOT", root.path());
        QProcess process;
        std::unique_ptr<ScratchFileSystem> temp;
        if (registry == QLatin1String("full temp")) {
            temp = std::make_unique<ScratchFileSystem>(root.filePath(QStringLiteral("tmp")), 256 * 1024);
            if (!temp->isMounted())
                QSKIP("a full disk needs a tmpfs, which only root may mount");
            QVERIFY(temp->fill(0));
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TMPDIR"), temp->path());
            process.setProcessEnvironment(environment);
        }
        process.start(binaryPath(tool), args);
        QVERIFY(process.waitForFinished(60000));
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitCode(), exitCode);
        QCOMPARE(readFileBytes(readOnly), QByteArray("previous"));
        QCOMPARE(QFileInfo(readOnly).permissions() & 0x7077, readOnlyMode);
        if (exitCode != 0) {
            QVERIFY(!errors.isEmpty());
            QVERIFY2(errors.contains(message), qPrintable(errors));
            QVERIFY(!QFileInfo::exists(out));
            QCOMPARE(QDir(root.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part")),
                     QStringList());
            return;
        }
        const Sheet sheet(out);
        QCOMPARE(sheet.column(kind == QLatin1String("book") ? 1 : 16), fio);
    }
};

ORVANE_TEST(TestExportEntries)

#include "tst_exportentries.moc"
