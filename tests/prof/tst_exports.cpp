#include "armedprobe.h"
#include "documentfilter.h"
#include "documentsmodel.h"
#include "documentstable.h"
#include "filedialog.h"
#include "frdodialog.h"
#include "frdoexport.h"
#include "guifixture.h"
#include "mainwindow.h"
#include "myfiltermodel.h"
#include "registrybackup.h"
#include "registrybook.h"
#include "scratchfilesystem.h"
#include "testdatabase.h"
#include "testenvironment.h"
#include "testregistry.h"
#include "xlsxexport.h"
#include "xlsxworkbook.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {
const QVariant null;

// profId, isTemplate, fio1, fio2, fio3, qual, issueDate, editDate, attNumber, regNumber, profession,
// protocolDate, protocolNumber
const QList<QVariantList> documents = {
    {1, null, "Иванов", "Иван", "Иванович", "Сварщик", "2016-04-01", "2016-04-01 09:00:00", "000001", "1", "Сварщик",
     "2016-03-30", "12"},
    {2, 0, "ИВАНОВА", "Мария", "Петровна", "Повар\nтретьего разряда", "2016-04-10", "2016-04-10T15:30:00", "АБ 2", "2",
     "Повар", null, "7"},
    {3, null, "Ёлкина", null, null, null, "2016-03-31", null, null, null, null, null, null},
    {4, 0, "Абрамов", "Пётр", null, "повар", "2016-04-11", "2016-04-11 00:00:00", "4", "4", "Повар", "11.04.2016",
     null},
    {5, 1, "Шаблон", "Иван", null, "Сварщик", "2016-04-05", "2016-04-05 10:00:00", null, null, null, null, null},
    {6, null, "Иванов", "Алексей", null, "Электромонтёр", "2016-04-05", "2016-04-12", "6", "6", "Электромонтёр", "",
     "3"},
};

// The book without filters, in the Russian alphabet's order of the names (Ё as Е, case ignored); a
// line break shows as a blank, as in the list.
const QList<QStringList> fullBook = {
    {"1", "Абрамов Пётр ", "4", "4", "11.04.2016", "Повар", "повар", "11.04.2016 №", "", ""},
    {"2", "Ёлкина  ", "", "", "31.03.2016", "", "", " №", "", ""},
    {"3", "Иванов Алексей ", "6", "6", "05.04.2016", "Электромонтёр", "Электромонтёр", " №3", "", ""},
    {"4", "Иванов Иван Иванович", "000001", "1", "01.04.2016", "Сварщик", "Сварщик", "30.03.2016 №12", "", ""},
    {"5", "ИВАНОВА Мария Петровна", "АБ 2", "2", "10.04.2016", "Повар", "Повар третьего разряда", " №7", "", ""},
};

const QStringList frdoKeys = {"profId",        "StateDuplicate", "frdo18",        "frdo19",        "frdo20",
                              "DocType",       "DocSerial",      "DocNumber",     "issueDateFrdo", "RegNumberFrdo",
                              "frdo13",        "frdo14",         "frdo15",        "frdo16",        "beginDate",
                              "endDate",       "studyCount",     "birthDateFrdo", "SexIsMale",     "snils",
                              "frdo21",        "frdo22",         "frdo23",        "frdo24",        "DocNameOrig",
                              "DocSerialOrig", "DocNumberOrig",  "RegNumberOrig", "issueDateOrig", "fio1orig",
                              "fio2orig",      "fio3orig"};
// Rows of ProfFrdo in the order of frdoKeys; documents 3 and 6 have none.
const QList<QVariantList> frdoRows = {
    {2,
     1,
     "Объявление в газете",
     "",
     null,
     "Свидетельство о профессии рабочего",
     "АБ",
     "000002",
     "2016-04-10",
     "2-р",
     "Профессиональная подготовка",
     "Повар",
     "Повар",
     "3 разряд",
     "2022-09-01",
     "2023-06-30",
     144,
     "1990-05-17",
     -1,
     "123-456-789 01",
     "643",
     "Очная",
     "Бюджет",
     "Очная",
     "Свидетельство",
     "ВГ",
     "456789",
     "15",
     "2019-06-30",
     "Сидорова",
     "Мария",
     "Петровна"},
    {1,
     0,
     "Справка",
     "",
     null,
     "Свидетельство о профессии рабочего",
     "",
     "000001",
     "01.04.2016",
     "1",
     "Переподготовка",
     "Сварка",
     "Сварщик",
     "2 разряд",
     "01.09.2021",
     "43831",
     null,
     null,
     1,
     " 111 222 333 44 ",
     "643",
     "Заочная",
     "Платное",
     "Заочная",
     "Не должно выйти",
     "ВГ",
     "1",
     "2",
     "2019-06-30",
     "Старое",
     "Имя",
     "Отчество"},
    {4,    null, null, null, null, "Свидетельство",
     null, null, null, null, null, null,
     null, null, null, null, null, null,
     0,    null, null, null, null, null,
     null, null, null, null, null, null,
     null, null},
};

const QStringList frdoHeaders = {"Вид документа",
                                 "Статус документа",
                                 "Подтверждение утраты",
                                 "Подтверждение обмена",
                                 "Подтверждение уничтожения",
                                 "Серия документа",
                                 "Номер документа",
                                 "Дата выдачи документа",
                                 "Регистрационный номер",
                                 "Программа профессионального обучения, направление подготовки",
                                 "Наименование программы профессионального обучения",
                                 "Наименование профессий рабочих, должностей служащих",
                                 "Присвоенный квалификационный разряд, класс, категория (при наличии)",
                                 "Год начала обучения",
                                 "Год окончания обучения",
                                 "Срок обучения, часов",
                                 "Фамилия получателя",
                                 "Имя получателя",
                                 "Отчество получателя",
                                 "Дата рождения получателя",
                                 "Пол получателя",
                                 "СНИЛС",
                                 "Гражданство получателя (код страны по ОКСМ)",
                                 "Форма обучения",
                                 "Источник финансирования обучения",
                                 "Форма получения образования на момент прекращения образовательных отношений",
                                 "Наименование документа об образовании (оригинала)",
                                 "Серия (оригинала)",
                                 "Номер (оригинала)",
                                 "Регистрационный N (оригинала)",
                                 "Дата выдачи (оригинала)",
                                 "Фамилия получателя (оригинала)",
                                 "Имя получателя (оригинала)",
                                 "Отчество получателя (оригинала)",
                                 "Номер документа для изменения"};
const QList<double> frdoWidths = {50, 10, 7,  7,  7,  8,  8,  10, 9,  9,  9,  9,  9,  10, 10, 9,  12, 12,
                                  12, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
// The FRDO rows of documents 4, 1 and 2, in name order.
const QList<QStringList> frdoBook = {
    {"Свидетельство",
     "Оригинал",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     "0",
     "Абрамов",
     "Пётр",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     ""},
    {"Свидетельство о профессии рабочего",
     "Оригинал",
     "Нет",
     "",
     "",
     "",
     "000001",
     "01.04.2016",
     "1",
     "Переподготовка",
     "Сварка",
     "Сварщик",
     "2 разряд",
     "2021",
     "2020",
     "0",
     "Иванов",
     "Иван",
     "Иванович",
     "",
     "Муж",
     "11122233344",
     "643",
     "Заочная",
     "Платное",
     "Заочная",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     "",
     ""},
    {"Свидетельство о профессии рабочего",
     "Дубликат",
     "Объявление в газете",
     "",
     "",
     "АБ",
     "000002",
     "10.04.2016",
     "2-р",
     "Профессиональная подготовка",
     "Повар",
     "Повар",
     "3 разряд",
     "2022",
     "2023",
     "144",
     "ИВАНОВА",
     "Мария",
     "Петровна",
     "17.05.1990",
     "Жен",
     "12345678901",
     "643",
     "Очная",
     "Бюджет",
     "Очная",
     "Свидетельство",
     "ВГ",
     "456789",
     "15",
     "30.06.2019",
     "Сидорова",
     "Мария",
     "Петровна",
     ""},
};

// A workbook as openpyxl reads it: every cell with its value and format, the column widths and the
// row heights (1-based in the file, 0-based here).
class Sheet {
public:
    explicit Sheet(const QString& path) {
        static const char script[] = R"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
def cell(c):
    b, a, f = c.border, c.alignment, c.font
    sides = {s.style for s in (b.left, b.right, b.top, b.bottom)}
    return {"value": c.value, "type": c.data_type, "border": sides.pop() if len(sides) == 1 else "mixed",
            "wrap": bool(a.wrap_text), "h": a.horizontal, "v": a.vertical, "font": f.name, "size": f.sz,
            "bold": bool(f.b), "format": c.number_format}
widths = {}
for d in ws.column_dimensions.values():
    if d.customWidth:
        for i in range(d.min, d.max + 1):
            widths[str(i - 1)] = d.width
ps, fit = ws.page_setup, ws.sheet_properties.pageSetUpPr
one = lambda v: 1 if v is None else int(v)  # the file's default when left out
page = "%s paper %s fit %s titles %s footer %s" % (
    ps.orientation or "-", ps.paperSize or "-",
    "%dx%d" % (one(ps.fitToWidth), one(ps.fitToHeight)) if fit is not None and fit.fitToPage else "none",
    ws.print_title_rows or "-", ws.oddFooter.center.text or "-")
print(json.dumps({"rows": [[cell(c) for c in row] for row in ws.iter_rows()], "widths": widths,
                  "heights": {str(i - 1): d.ht for i, d in ws.row_dimensions.items() if d.ht is not None},
                  "title": ws.title, "page": page}))
)";
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
        if (!python.waitForFinished(60000) || python.exitCode() != 0)
            qWarning() << "openpyxl:" << python.readAllStandardError();
        const QJsonObject root = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
        _rows = root.value("rows").toArray();
        _widths = root.value("widths").toObject();
        _heights = root.value("heights").toObject();
        _title = root.value("title").toString();
        _page = root.value("page").toString();
    }

    QString title() const { return _title; }
    // "orientation paper P fit WxH titles ROWS footer TEXT"
    QString page() const { return _page; }

    int rowCount() const { return _rows.size(); }
    QJsonObject cell(int row, int column) const { return _rows.at(row).toArray().at(column).toObject(); }
    // A blank cell reads as an empty text.
    QString value(int row, int column) const { return cell(row, column).value("value").toString(); }
    QStringList row(int row) const {
        QStringList values;
        for (int c = 0; c < _rows.at(row).toArray().size(); ++c)
            values << value(row, c);
        return values;
    }
    QList<QStringList> dataRows() const {
        QList<QStringList> rows;
        for (int r = 1; r < rowCount(); ++r)
            rows << row(r);
        return rows;
    }
    QStringList column(int column) const {
        QStringList values;
        for (int r = 1; r < rowCount(); ++r)
            values << value(r, column);
        return values;
    }
    // The width as Excel shows it is a whole number of pixels at 7 pixels a character plus 5.
    int widthPixels(int column) const {
        const QJsonValue width = _widths.value(QString::number(column));
        return width.isUndefined() ? -1 : qRound(width.toDouble() * 7) - 5;
    }
    QJsonValue height(int row) const { return _heights.value(QString::number(row)); }

private:
    QJsonArray _rows;
    QJsonObject _widths;
    QJsonObject _heights;
    QString _title;
    QString _page;
};

int pixels(double width) {
    return int(width * 7 + 0.5);
}

// The format of a cell as "border wrap h/v font size bold format".
QString formatOf(const QJsonObject& cell) {
    return QStringLiteral("%1 %2 %3/%4 %5 %6 %7 %8")
        .arg(cell.value("border").toString("none"), cell.value("wrap").toBool() ? "wrap" : "nowrap",
             cell.value("h").toString("-"), cell.value("v").toString("-"), cell.value("font").toString())
        .arg(cell.value("size").toDouble())
        .arg(cell.value("bold").toBool() ? "bold" : "plain", cell.value("format").toString());
}

void insertRows(const QString& table, const QStringList& columns, const QList<QVariantList>& rows) {
    for (const QVariantList& values : rows) {
        QString marks = QStringLiteral("?,").repeated(columns.size());
        marks.chop(1);
        QSqlQuery query =
            runSql(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(','), marks), values);
        QVERIFY2(query.numRowsAffected() == 1, qPrintable(table));
    }
}

FilterListType filters(const QString& fio, const QString& qual, const QDate& from = {}, const QDate& to = {},
                       const QDate& editFrom = {}, const QDate& editTo = {}) {
    FilterListType list;
    if (from.isValid() || to.isValid())
        list << qMakePair(QStringLiteral("dateFrom"), QVariant(from))
             << qMakePair(QStringLiteral("dateTo"), QVariant(to));
    if (editFrom.isValid() || editTo.isValid())
        list << qMakePair(QStringLiteral("editDateFrom"), QVariant(editFrom))
             << qMakePair(QStringLiteral("editDateTo"), QVariant(editTo));
    return list << qMakePair(QStringLiteral("fio"), QVariant(fio)) << qMakePair(QStringLiteral("qual"), QVariant(qual));
}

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

using Writer = std::function<bool(const QString& path, QString* error, const ExportProgress& progress)>;

Writer bookWriter() {
    return [](const QString& path, QString* error, const ExportProgress& progress) {
        return RegistryBook::write(DocumentFilter().shownIds(), path, error, progress);
    };
}

Writer frdoWriter() {
    return [](const QString& path, QString* error, const ExportProgress& progress) {
        return XlsxExport::write(FrdoExport::layout(), {1, 2, 3, 4, 6}, path, error, progress);
    };
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// More rows than the export keeps in flight between its two threads, with blanks, quotes and
// markup in Cyrillic texts.
constexpr int manyRows = 2600;
const QString allRows = QStringLiteral("SELECT id, name, note, n FROM ExportRows WHERE 1=1");

void createExportRows() {
    runSql("CREATE TABLE IF NOT EXISTS ExportRows (id INTEGER PRIMARY KEY, name TEXT, note TEXT, n INTEGER)");
    runSql(QStringLiteral("WITH RECURSIVE s(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM s WHERE v < ?) "
                          "INSERT OR IGNORE INTO ExportRows SELECT v, CASE WHEN v % 3 = 0 THEN NULL ELSE "
                          "'Кавычки «ёлка» \"№' || v || '\" & <b>''x''</b>' END, CASE WHEN v % 2 = 0 THEN NULL "
                          "ELSE printf('%08d', v * 7919) END, CASE WHEN v % 5 = 0 THEN NULL ELSE v END FROM s"),
           {manyRows});
}

QList<qint64> exportRowIds() {
    QList<qint64> ids;
    for (int id = manyRows; id >= 1; --id)
        ids << id;
    return ids;
}

XlsxExportSpec exportRowsLayout(const QString& selectSql) {
    XlsxExportSpec layout;
    layout.selectSql = selectSql;
    layout.idColumn = QStringLiteral("id");
    const auto joined = [](const QSqlQuery& q) { return q.value(0).toString() + '-' + q.value(1).toString(); };
    layout.columns = {
        {"Имя", 20, "name", {}}, {"Заметка", 0, "note", {}}, {"Число", 0, "N", {}}, {"Вместе", 0, QString(), joined}};
    return layout;
}

// The cells as one plain query on this thread reads them.
QList<QStringList> readBack(const QString& selectSql) {
    QList<QStringList> rows;
    QSqlQuery query = runSql(selectSql + " ORDER BY id");
    while (query.next()) {
        QStringList row;
        for (int c = 1; c < 4; ++c)
            row << query.value(c).toString();
        row << query.value(0).toString() + '-' + query.value(1).toString();
        rows << row;
    }
    return rows;
}

// Files may grow only to `bytes` while it lives: a disk that fills up, also for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (!bytes)
            return;
        std::signal(SIGXFSZ, SIG_IGN);
        _set = getrlimit(RLIMIT_FSIZE, &_old) == 0;
        rlimit limit = _old;
        limit.rlim_cur = bytes;
        _set = _set && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        if (_set)
            setrlimit(RLIMIT_FSIZE, &_old);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit _old = {};
    bool _set = false;
};

// Rows added for one test only, rolled back when it ends, however it ends.
class ScopedRows {
public:
    ScopedRows() { _open = QSqlDatabase::database().transaction(); }
    ~ScopedRows() {
        if (_open)
            QSqlDatabase::database().rollback();
    }
    ScopedRows(const ScopedRows&) = delete;
    ScopedRows& operator=(const ScopedRows&) = delete;
    bool isOpen() const { return _open; }

private:
    bool _open = false;
};

// Documents with an FRDO row each: id, surname, name.
void addNamedDocuments(const QList<QVariantList>& rows) {
    for (const QVariantList& row : rows) {
        insertRows("ProfDocuments", {"profId", "isTemplate", "fio1", "fio2"}, {{row[0], 0, row[1], row[2]}});
        insertRows("ProfFrdo", {"profId", "docType"}, {{row[0], "Свидетельство"}});
    }
}

// The writers of the two workbooks over given ids; the column of the surname in each.
struct IdsWriter {
    QString name;
    std::function<bool(const QList<qint64>&, const QString&, QString*, ExportFailure*)> write;
    int nameColumn;
};
QList<IdsWriter> idsWriters() {
    return {{"book",
             [](const QList<qint64>& ids, const QString& path, QString* error, ExportFailure* failure) {
                 return RegistryBook::write(ids, path, error, {}, failure);
             },
             1},
            {"FRDO",
             [](const QList<qint64>& ids, const QString& path, QString* error, ExportFailure* failure) {
                 return XlsxExport::write(FrdoExport::layout(), ids, path, error, {}, nullptr, nullptr, failure);
             },
             16}};
}
} // namespace

Q_DECLARE_METATYPE(Writer)

class TestExports : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> data;
    std::unique_ptr<QTemporaryDir> out;

    QString outPath(const QString& name) const { return out->filePath(name); }

private slots:
    void initTestCase() {
        data = std::make_unique<TestDatabase>();
        QVERIFY(data->open() && data->db()->isValid());
        insertRows("ProfDocuments",
                   {"profId", "isTemplate", "fio1", "fio2", "fio3", "qual", "issueDate", "editDate", "attNumber",
                    "regNumber", "profession", "protocolDate", "protocolNumber"},
                   documents);
        insertRows("ProfFrdo", frdoKeys, frdoRows);
    }
    void init() {
        out = std::make_unique<QTemporaryDir>();
        QVERIFY(out->isValid());
    }
    void cleanupTestCase() { data.reset(); }

    void proposedFileName_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("registry book") << QString() << "/home/u/Документы/Orvane-export-2024-03-07.xlsx";
        QTest::newRow("FRDO") << "FRDO"
                              << "/home/u/Документы/Orvane-FRDO-export-2024-03-07.xlsx";
    }
    void proposedFileName() {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(XlsxExport::proposedFileName("/home/u/Документы", title, QDate(2024, 3, 7)), expected);
    }

    void registryBookLayout() {
        const QString path = outPath("book.xlsx");
        QString error;
        QVERIFY2(RegistryBook::write(DocumentFilter::fromList(filters("", "")).shownIds(), path, &error),
                 qPrintable(error));
        const Sheet sheet(path);
        QCOMPARE(sheet.row(0),
                 QStringList({"№ п/п", "ФИО лица, получившего документ", "Номер бланка документа", "Рег. номер",
                              "Дата выдачи документа", "Наименование профессии", "Наименование квалификации",
                              "Дата и номер протокола аттестационной комиссии", "Подпись лица, выдающего документ",
                              "Подпись лица, получившего документ"}));
        const QList<double> widths = {4.29, 21.45, 14.82, 11.7, 14.3, 16.9, 16.9, 20.8, 16.9, 16.9};
        for (int c = 0; c < widths.size(); ++c)
            QCOMPARE(sheet.widthPixels(c), pixels(widths[c]));
        QCOMPARE(sheet.widthPixels(10), -1);
        QCOMPARE(sheet.height(0).toDouble(), 70.0);
        QVERIFY(sheet.height(1).isUndefined());
        QCOMPARE(sheet.rowCount(), fullBook.size() + 1);
        for (int r = 0; r < sheet.rowCount(); ++r)
            for (int c = 0; c < widths.size(); ++c) {
                // Wrapped, so that a long name takes more lines instead of being cut.
                QCOMPARE(formatOf(sheet.cell(r, c)), QStringLiteral("thin wrap center/center Calibri 10 plain @"));
                if (!sheet.value(r, c).isEmpty())
                    QCOMPARE(sheet.cell(r, c).value("type").toString(), QStringLiteral("s"));
            }
    }

    // Templates are left out, documents whose isTemplate is NULL are kept; every value as text.
    // The book holds the listed documents among the ids it is given, in name order.
    void registryBookValues() {
        const QString path = outPath("book.xlsx");
        QString error;
        QVERIFY2(RegistryBook::write({6, 5, 4, 3, 2, 1}, path, &error), qPrintable(error));
        QCOMPARE(Sheet(path).dataRows(), fullBook);
        QVERIFY2(RegistryBook::write({5, 99, 6, 6, -1}, path, &error), qPrintable(error));
        QStringList only = fullBook.at(2);
        only[0] = "1";
        QCOMPARE(Sheet(path).dataRows(), QList<QStringList>{only});
        QVERIFY2(RegistryBook::write({}, path, &error), qPrintable(error));
        QCOMPARE(Sheet(path).rowCount(), 1);
    }

    void registryBookFilters_data() {
        QTest::addColumn<FilterListType>("filters");
        QTest::addColumn<QStringList>("names");
        const QStringList all = {"Абрамов Пётр ", "Ёлкина  ", "Иванов Алексей ", "Иванов Иван Иванович",
                                 "ИВАНОВА Мария Петровна"};
        const QDate apr1(2016, 4, 1), apr5(2016, 4, 5), apr10(2016, 4, 10), apr11(2016, 4, 11), apr30(2016, 4, 30);
        QTest::newRow("none") << filters("", "") << all;
        QTest::newRow("name in any case") << filters("иВАНОВ", "") << QStringList(all.mid(2));
        QTest::newRow("Ё in any case") << filters("ёЛК", "") << QStringList(all.mid(1, 1));
        QTest::newRow("qual over a line break") << filters("", "ПОВАР ТРЕТЬЕГО") << QStringList(all.mid(4, 1));
        QTest::newRow("qual in any case") << filters("", "Повар") << QStringList{all[0], all[4]};
        QTest::newRow("issue dates, ends included") << filters("", "", apr1, apr10) << QStringList(all.mid(2));
        QTest::newRow("edit dates, date and time texts")
            << filters("", "", {}, {}, apr10, apr11) << QStringList{all[0], all[4]};
        QTest::newRow("one end only") << filters("", "", apr1, {}) << all;
        QTest::newRow("name and issue dates") << filters("иванов", "", apr5, apr30) << QStringList{all[2], all[4]};
        QTest::newRow("nothing matches") << filters("Сидоров", "") << QStringList();
    }
    // The book holds what the list shows, numbered without gaps.
    void registryBookFilters() {
        QFETCH(FilterListType, filters);
        QFETCH(QStringList, names);
        const QString path = outPath("book.xlsx");
        QString error;
        const QList<qint64> shown = DocumentFilter::fromList(filters).shownIds();
        QVERIFY2(RegistryBook::write(shown, path, &error), qPrintable(error));
        const Sheet sheet(path);
        QCOMPARE(sheet.column(1), names);
        QStringList numbers;
        for (int n = 1; n <= names.size(); ++n)
            numbers << QString::number(n);
        QCOMPARE(sheet.column(0), numbers);
        QCOMPARE(shown.size(), names.size());
        QList<qint64> ascending = shown;
        std::sort(ascending.begin(), ascending.end());
        QCOMPARE(ascending, listedIds(filters));
    }

    void frdoLayout() {
        const QString path = outPath("frdo.xlsx");
        QString error;
        QVERIFY2(frdoWriter()(path, &error, {}), qPrintable(error));
        const Sheet sheet(path);
        QCOMPARE(sheet.row(0), frdoHeaders);
        for (int c = 0; c < frdoWidths.size(); ++c)
            QCOMPARE(sheet.widthPixels(c), pixels(frdoWidths[c]));
        QVERIFY(sheet.height(0).isUndefined());
        QCOMPARE(sheet.rowCount(), frdoBook.size() + 1);
        for (int r = 0; r < sheet.rowCount(); ++r) {
            if (r > 0)
                QCOMPARE(sheet.height(r).toDouble(), 20.0);
            for (int c = 0; c < frdoHeaders.size(); ++c)
                QCOMPARE(formatOf(sheet.cell(r, c)),
                         r == 0 ? QStringLiteral("thin wrap center/center Calibri 11 plain General")
                                : QStringLiteral("thin nowrap -/- Calibri 11 plain @"));
        }
    }

    // Documents without an FRDO row are left out; duplicates carry their original's data.
    void frdoValues() {
        const QString path = outPath("frdo.xlsx");
        QString error;
        QVERIFY2(frdoWriter()(path, &error, {}), qPrintable(error));
        QCOMPARE(Sheet(path).dataRows(), frdoBook);
    }

    // The id table gives the rows of the one query with the ids written out, in name order.
    void frdoOrderOfTheQuery() {
        const QList<qint64> ids = {6, 4, 1, 2, 3};
        QStringList expected;
        QSqlQuery query = runSql(FrdoExport::layout().selectSql + " AND ProfDocuments.profId IN (6,4,1,2,3)");
        while (query.next())
            expected << query.value("fio1").toString();
        QCOMPARE(expected, QStringList({"Иванов", "ИВАНОВА", "Абрамов"}));
        expected = QStringList{"Абрамов", "Иванов", "ИВАНОВА"};
        const QString path = outPath("frdo.xlsx");
        QString error;
        QVERIFY2(XlsxExport::write(FrdoExport::layout(), ids, path, &error), qPrintable(error));
        QCOMPARE(Sheet(path).column(16), expected);
    }

    // An open edit dialog keeps a transaction on the connection; the export leaves it open.
    void insideATransaction() {
        QVERIFY(QSqlDatabase::database().transaction());
        const QString path = outPath("frdo.xlsx");
        QString error;
        const bool written = frdoWriter()(path, &error, {});
        QVERIFY(QSqlDatabase::database().rollback());
        QVERIFY2(written, qPrintable(error));
        QCOMPARE(Sheet(path).dataRows(), frdoBook);
    }

    void unwritableTarget_data() {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<QString>("kind");
        for (const auto& w :
             {qMakePair(QStringLiteral("book"), bookWriter()), qMakePair(QStringLiteral("FRDO"), frdoWriter())})
            for (const char* kind :
                 {"missing folder", "file as folder", "read-only folder", "folder as file", "read-only file"})
                QTest::addRow("%s, %s", qPrintable(w.first), kind) << w.second << QString::fromLatin1(kind);
    }
    void unwritableTarget() {
        QFETCH(Writer, writer);
        QFETCH(QString, kind);
        QString folder = outPath("folder");
        QVERIFY(QDir().mkpath(folder));
        QString path = folder + "/export.xlsx";
        if (kind == "missing folder") {
            path = outPath("missing/export.xlsx");
        } else if (kind == "file as folder") {
            QFile file(outPath("plain"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            path = outPath("plain/export.xlsx");
        } else if (kind == "read-only folder") {
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            QFile probe(folder + "/probe");
            if (probe.open(QIODevice::WriteOnly)) {
                probe.remove();
                QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
                QSKIP("this user may write into read-only folders");
            }
        } else if (kind == "read-only file") {
            // Refused also where the system would let the user (root) replace it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("previous") == 8);
            file.close();
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        } else {
            QVERIFY(QDir().mkpath(path));
        }
        const QStringList before = entries(out->path());
        QString error;
        QVERIFY(!writer(path, &error, {}));
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY2(error.startsWith("Не удалось записать файл " +
                                  QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())),
                 qPrintable(error));
        QCOMPARE(entries(out->path()), before);
        const bool inTheWay = kind == "folder as file" || kind == "read-only file";
        QCOMPARE(entries(folder), inTheWay ? QStringList{"export.xlsx"} : QStringList());
        if (kind != "read-only file") {
            QCOMPARE(QFileInfo(path).isFile(), false);
            return;
        }
        QCOMPARE(readFileBytes(path), QByteArray("previous"));
        QCOMPARE(QFileInfo(path).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    }

    void cancelAndReplace_data() {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("cancelAt"); // the number of the progress call that cancels, 0 for none
        for (const auto& w :
             {qMakePair(QStringLiteral("book"), bookWriter()), qMakePair(QStringLiteral("FRDO"), frdoWriter())}) {
            const int total = 5; // the book's listed documents, the FRDO ids
            QTest::addRow("%s, cancelled at once", qPrintable(w.first)) << w.second << total << 1;
            QTest::addRow("%s, cancelled at the end", qPrintable(w.first)) << w.second << total << 2;
            QTest::addRow("%s, completed", qPrintable(w.first)) << w.second << total << 0;
        }
    }
    // A cancelled export keeps the file it would have replaced; a completed one replaces it.
    void cancelAndReplace() {
        QFETCH(Writer, writer);
        QFETCH(int, total);
        QFETCH(int, cancelAt);
        const QString path = outPath("export.xlsx");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("previous") == 8);
        old.close();
        QList<QPair<int, int>> calls;
        QString error = "stale";
        const bool written = writer(path, &error, [&](int done, int all) {
            calls << qMakePair(done, all);
            return calls.size() != cancelAt;
        });
        QCOMPARE(written, cancelAt == 0);
        QCOMPARE(error, QString());
        QCOMPARE(entries(out->path()), QStringList{"export.xlsx"});
        QCOMPARE(calls.first(), qMakePair(0, total));
        if (cancelAt) {
            QCOMPARE(calls.size(), cancelAt);
            QCOMPARE(readFileBytes(path), QByteArray("previous"));
        } else {
            QCOMPARE(calls.last(), qMakePair(total, total));
            QVERIFY(Sheet(path).rowCount() > 1);
        }
    }

    // Excel holds at most 32767 characters (UTF-16 units) in a cell; a longer text is refused, never
    // cut, and no workbook is written.
    void longTextIsRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fits");
        QTest::newRow("fits") << QString(32767, QChar(0x044F)) << true;
        QTest::newRow("too long") << QString(40000, QChar(0x044F)) << false;
        QTest::newRow("pair at the limit")
            << QString(32766, QChar('a')) + QString::fromUtf8("\xF0\x9D\x90\x80") << false;
    }
    void longTextIsRefused() {
        QFETCH(QString, text);
        QFETCH(bool, fits);
        const QString path = outPath("long.xlsx");
        XlsxWorkbook book(path);
        QCOMPARE(book.writeString(0, 0, text), fits);
        QString error;
        QCOMPARE(book.close(&error), fits);
        QCOMPARE(entries(out->path()), fits ? QStringList{"long.xlsx"} : QStringList());
        if (fits)
            QCOMPARE(Sheet(path).value(0, 0), text);
        else
            QVERIFY2(error.contains("длиннее 32767 знаков"), qPrintable(error));
    }

    // The book prints on A4 across, all columns on one page wide, its header on every page, the
    // page numbers at the foot; both workbooks name their sheets.
    void printSetup_data() {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("page");
        QTest::newRow("book") << bookWriter() << "Книга регистрации"
                              << "landscape paper 9 fit 1x0 titles $1:$1 footer Страница &P из &N";
        QTest::newRow("FRDO") << frdoWriter() << "ФРДО"
                              << "- paper - fit none titles - footer -";
    }
    void printSetup() {
        QFETCH(Writer, writer);
        QFETCH(QString, title);
        QFETCH(QString, page);
        const QString path = outPath("export.xlsx");
        QString error;
        QVERIFY2(writer(path, &error, {}), qPrintable(error));
        const Sheet sheet(path);
        QCOMPARE(sheet.title(), title);
        QCOMPARE(sheet.page(), page);
    }

    // Both workbooks go in the Russian alphabet's order: Ё with Е, letter case ignored; the same
    // surnames by the name, then by id.
    void russianOrder_data() {
        QTest::addColumn<int>("writer");
        QTest::addColumn<QStringList>("names");
        const QStringList names = {"Алексеев", "Ежиков", "ежиков", "Ёжиков", "ежов",
                                   "Ёлкин",    "Жуков",  "Щукин",  "ЮРЬЕВ",  "Яковлев"};
        for (int w = 0; w < idsWriters().size(); ++w)
            QTest::addRow("%s", qPrintable(idsWriters().at(w).name)) << w << names;
    }
    void russianOrder() {
        QFETCH(int, writer);
        QFETCH(QStringList, names);
        const ScopedRows rows;
        QVERIFY(rows.isOpen());
        addNamedDocuments({{101, "Ёжиков", "Иван"},
                           {102, "Алексеев", "Пётр"},
                           {103, "ежов", "Андрей"},
                           {104, "ежиков", "Анна"},
                           {105, "Яковлев", null},
                           {106, "ЮРЬЕВ", null},
                           {107, "Ёлкин", null},
                           {108, "Ежиков", "Анна"},
                           {109, "Щукин", null},
                           {110, "Жуков", null}});
        const IdsWriter w = idsWriters().at(writer);
        const QString path = outPath("order.xlsx");
        QString error;
        QVERIFY2(w.write({110, 109, 108, 107, 106, 105, 104, 103, 102, 101}, path, &error, nullptr), qPrintable(error));
        QStringList written;
        for (const QString& cell : Sheet(path).column(w.nameColumn))
            written << cell.section(QLatin1Char(' '), 0, 0);
        // The two "Ежиков Анна" by id: 104 before 108.
        names.swapItemsAt(1, 2);
        QCOMPARE(written, names);
    }

    // A sheet name the spreadsheet would refuse is made one it takes, never a refused workbook.
    void sheetNames_data() {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("title");
        QTest::newRow("none") << QString() << "Sheet1";
        QTest::newRow("as it is") << "Книга регистрации"
                                  << "Книга регистрации";
        QTest::newRow("refused characters") << "Итоги [2024]: 1/2*?\\"
                                            << "Итоги 2024 1 2";
        QTest::newRow("too long") << QString(40, QChar(0x0416)) << QString(31, QChar(0x0416));
        QTest::newRow("quotes at the ends") << "'Квалификации'"
                                            << "Квалификации";
    }
    void sheetNames() {
        QFETCH(QString, asked);
        QFETCH(QString, title);
        const QString path = outPath("named.xlsx");
        XlsxWorkbook book(path, asked);
        QVERIFY(book.writeString(0, 0, QStringLiteral("x")));
        QString error;
        QVERIFY2(book.close(&error), qPrintable(error));
        QCOMPARE(Sheet(path).title(), title);
    }

    // A row whose texts wrap is as tall as its lines, so that printed rows do not run into each
    // other; a row of one line keeps the default height.
    void wrappedRowHeights_data() {
        QTest::addColumn<QString>("surname");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("qual");
        QTest::addColumn<int>("lines");
        QTest::newRow("short") << "Иванов"
                               << "Ян"
                               << "Маляр\n3 разряд" << 1;
        QTest::newRow("long name") << "Константинопольский"
                                   << "Александр"
                                   << "Маляр" << 2;
        QTest::newRow("a word longer than a line") << "Константинопольский-Тарановский-Задунайский"
                                                   << "Ян"
                                                   << "Маляр" << 3;
        QTest::newRow("long qualification") << "Иванов"
                                            << "Ян"
                                            << "Слесарь по ремонту автомобилей, монтажник санитарно-технических "
                                               "систем и оборудования"
                                            << 7;
    }
    void wrappedRowHeights() {
        QFETCH(QString, surname);
        QFETCH(QString, name);
        QFETCH(QString, qual);
        QFETCH(int, lines);
        const ScopedRows rows;
        QVERIFY(rows.isOpen());
        insertRows("ProfDocuments", {"profId", "isTemplate", "fio1", "fio2", "qual"}, {{140, 0, surname, name, qual}});
        const QString path = outPath("book.xlsx");
        QString error;
        QVERIFY2(RegistryBook::write({140}, path, &error), qPrintable(error));
        const Sheet sheet(path);
        QCOMPARE(sheet.rowCount(), 2);
        if (lines == 1)
            QVERIFY(sheet.height(1).isUndefined());
        else
            QCOMPARE(sheet.height(1).toDouble(), lines * 12.75 + 2.25);
    }

    // A text longer than a cell holds stops the export with the document, its id and the column
    // named; the file it would have replaced stays.
    void tooLongText_data() {
        QTest::addColumn<int>("writer");
        QTest::addColumn<QString>("column");
        QTest::newRow("book") << 0 << "«Наименование квалификации»";
        QTest::newRow("FRDO") << 1 << "«Присвоенный квалификационный разряд, класс, категория (при наличии)»";
    }
    void tooLongText() {
        QFETCH(int, writer);
        QFETCH(QString, column);
        const ScopedRows rows;
        QVERIFY(rows.isOpen());
        const QString text(XlsxWorkbook::maxCellText + 1, QChar(0x044F));
        insertRows("ProfDocuments", {"profId", "isTemplate", "fio1", "fio2", "fio3", "qual"},
                   {{120, 0, "Длинный", "Текст %1", "Сам\nсобой", text}});
        insertRows("ProfFrdo", {"profId", "frdo16"}, {{120, text}});
        const QString path = outPath("export.xlsx");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("previous") == 8);
        old.close();
        QString error;
        ExportFailure failure = ExportFailure::None;
        QVERIFY(!idsWriters().at(writer).write({1, 120}, path, &error, &failure));
        QCOMPARE(int(failure), int(ExportFailure::Output));
        for (const QString& part : {QStringLiteral("«Длинный Текст %1 Сам собой» (номер записи 120)"), column,
                                    QStringLiteral("длиннее 32767 знаков")})
            QVERIFY2(error.contains(part), qPrintable(error));
        QCOMPARE(entries(out->path()), QStringList{"export.xlsx"});
        QCOMPARE(readFileBytes(path), QByteArray("previous"));
    }

    // Stored texts come out whole: a NUL and the other control characters as U+FFFD, a tab kept,
    // line breaks as blanks in the book and as one "\n" in the FRDO table.
    void controlCharacters_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("inBook");
        QTest::addColumn<QString>("inFrdo");
        const QString nul = QStringLiteral("Ива") + QChar(0) + QStringLiteral("нов");
        const QString replaced = QStringLiteral("Ива\uFFFDнов");
        QTest::newRow("NUL") << nul << replaced << replaced;
        QTest::newRow("SOH") << "Ива\x01нов" << replaced << replaced;
        QTest::newRow("escape and delete") << "Ива\x1b\x7fнов"
                                           << "Ива\uFFFD\x7fнов"
                                           << "Ива\uFFFD\x7fнов";
        QTest::newRow("tab") << "Ива\tнов"
                             << "Ива\tнов"
                             << "Ива\tнов";
        QTest::newRow("line breaks") << "Ива\r\nн\rо\nв"
                                     << "Ива н о в"
                                     << "Ива\nн\nо\nв";
    }
    void controlCharacters() {
        QFETCH(QString, stored);
        QFETCH(QString, inBook);
        QFETCH(QString, inFrdo);
        const ScopedRows rows;
        QVERIFY(rows.isOpen());
        addNamedDocuments({{130, stored, "Иван"}});
        for (const IdsWriter& w : idsWriters()) {
            const QString path = outPath(w.name + ".xlsx");
            QString error;
            QVERIFY2(w.write({130}, path, &error, nullptr), qPrintable(error));
            const QString cell = Sheet(path).value(1, w.nameColumn);
            QCOMPARE(cell, w.nameColumn == 1 ? inBook + QStringLiteral(" Иван ") : inFrdo);
        }
    }

    // A disk that fills up is named as such, with the file, for the target and the temporary
    // folder alike; nothing is left behind.
    void fullDisk_data() {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<bool>("tempFolder");
        QTest::addColumn<QString>("message");
        for (const auto& w :
             {qMakePair(QStringLiteral("book"), bookWriter()), qMakePair(QStringLiteral("FRDO"), frdoWriter())}) {
            QTest::addRow("%s, target", qPrintable(w.first)) << w.second << false << "Недостаточно места на диске";
            QTest::addRow("%s, temporary folder", qPrintable(w.first))
                << w.second << true << "Недостаточно места во временной папке";
        }
    }
    void fullDisk() {
        QFETCH(Writer, writer);
        QFETCH(bool, tempFolder);
        QFETCH(QString, message);
        ScratchFileSystem disk(outPath("disk"), 256 * 1024);
        if (!disk.isMounted())
            QSKIP("a full disk needs a tmpfs, which only root may mount");
        QVERIFY(disk.fill(0));
        const QByteArray oldTemp = qgetenv("TMPDIR");
        if (tempFolder)
            qputenv("TMPDIR", QFile::encodeName(disk.path()));
        const QString path = (tempFolder ? outPath("export.xlsx") : disk.path() + "/export.xlsx");
        const QStringList before = entries(disk.path());
        QString error;
        const bool written = writer(path, &error, {});
        if (tempFolder)
            qputenv("TMPDIR", oldTemp);
        QVERIFY(!written);
        QVERIFY2(error.startsWith(message), qPrintable(error));
        QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
        QCOMPARE(entries(disk.path()), before);
        QVERIFY(!QFileInfo::exists(path));
    }

    // Rows read on this thread and written on another give the cells one plain query reads. The
    // workbook's parts are packed at the faster level, and read back as any other.
    void overlappedCells_data() {
        QTest::addColumn<QString>("selectSql");
        QTest::addColumn<int>("rows");
        QTest::newRow("blanks and quotes") << allRows + " AND id <= 30" << 30;
        QTest::newRow("more rows than in flight") << allRows << manyRows;
        QTest::newRow("texts as long as a cell holds")
            << "SELECT id, name, id || replace(hex(zeroblob(16380)), '00', 'яё') AS note, n FROM ExportRows "
               "WHERE id <= 300"
            << 300;
    }
    void overlappedCells() {
        QFETCH(QString, selectSql);
        QFETCH(int, rows);
        createExportRows();
        const QString path = outPath("rows.xlsx");
        QString error;
        ExportFailure failure = ExportFailure::Cancelled;
        const int packedBefore = XlsxWorkbook::partsPackedFast();
        QVERIFY2(XlsxExport::write(exportRowsLayout(selectSql), exportRowIds(), path, &error, {}, nullptr, nullptr,
                                   &failure),
                 qPrintable(error));
        QCOMPARE(int(failure), int(ExportFailure::None));
#ifdef __ELF__
        QVERIFY(XlsxWorkbook::partsPackedFast() > packedBefore);
#else
        Q_UNUSED(packedBefore)
#endif
        const QList<QStringList> expected = readBack(selectSql);
        QCOMPARE(expected.size(), rows);
        const Sheet sheet(path);
        QCOMPARE(sheet.row(0), QStringList({"Имя", "Заметка", "Число", "Вместе"}));
        QCOMPARE(sheet.dataRows(), expected);
        QCOMPARE(entries(out->path()), QStringList{"rows.xlsx"});
    }

    // However an export stops, the file it would have replaced stays and nothing is left beside it.
    void stoppedExports_data() {
        QTest::addColumn<QString>("selectSql");
        QTest::addColumn<int>("cancelAt"); // the number of the progress call that cancels, 0 for none
        QTest::addColumn<int>("fileSizeLimit");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("error"); // how the reason starts
        QTest::addColumn<int>("lastDone");  // rows done at the last progress report
        QTest::newRow("cancelled midway") << allRows << 3 << 0 << int(ExportFailure::Cancelled) << QString() << 1000;
        QTest::newRow("database fails midway")
            << "SELECT id, name, note, json(CASE WHEN id > 2100 THEN 'x' ELSE '1' END) AS n FROM ExportRows WHERE 1=1"
            << 0 << 0 << int(ExportFailure::Database) << "Не удалось прочитать записи из базы данных:" << 2000;
        QTest::newRow("disk fills up") << allRows << 0 << 128 * 1024 << int(ExportFailure::Output)
                                       << "Не удалось записать файл " << manyRows;
    }
    void stoppedExports() {
        QFETCH(QString, selectSql);
        QFETCH(int, cancelAt);
        QFETCH(int, fileSizeLimit);
        QFETCH(int, failure);
        QFETCH(QString, error);
        QFETCH(int, lastDone);
        createExportRows();
        const QString path = outPath("export.xlsx");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("previous") == 8);
        old.close();
        QList<int> done;
        QString reason = "stale";
        ExportFailure kind = ExportFailure::None;
        bool written = true;
        {
            const FileSizeLimit limit{rlim_t(fileSizeLimit)};
            written = XlsxExport::write(
                exportRowsLayout(selectSql), exportRowIds(), path, &reason,
                [&](int rows, int total) {
                    done << rows;
                    return total == manyRows && done.size() != cancelAt;
                },
                nullptr, nullptr, &kind);
        }
        QVERIFY(!written);
        QCOMPARE(int(kind), failure);
        QVERIFY2(error.isEmpty() ? reason.isEmpty() : reason.startsWith(error), qPrintable(reason));
        QCOMPARE(done.last(), lastDone);
        QCOMPARE(entries(out->path()), QStringList{"export.xlsx"});
        QCOMPARE(readFileBytes(path), QByteArray("previous"));
    }
};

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

ORVANE_TEST(TestExports)
ORVANE_TEST(TestExportEntries)

#include "tst_exports.moc"
