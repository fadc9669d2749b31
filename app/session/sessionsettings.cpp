// The session's settings store and project (.mcp) files.
#include "varosession.h"

#include "productcatalogue.h"
#include "prompter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

#include <climits>

namespace {

// Written as the settings "version" value; a stored version containing "V2.0" makes readSettings
// translate the stored indices.
const char kSettingsVersion[] = "VaroProgrammer Settings V2.3";
// Written as the first project line. Reading requires only the "VaroProgrammer Save File V"
// prefix, and "V2.0" in that line triggers index translation.
const char kProjectVersion[] = "VaroProgrammer Save File V2.3";
// Shorter files are padded with empty lines to this count, so every line lookup stays in range and
// a missing number reads as 0.
constexpr int kProjectLines = 18;

// Uses the class's translation context, so these texts share its translations.
QString tr(const char *text)
{
    return QCoreApplication::translate("VaroSession", text);
}

// Numbers are unsigned; a stored value that does not convert reads as 0.
quint32 readNumber(const QSettings &s, const char *key, quint32 missing)
{
    if (!s.contains(QLatin1String(key)))
        return missing;
    bool ok = false;
    // Text such as "-1" or "abc" fails toUInt and gives 0, not the missing default.
    const quint32 v = s.value(QLatin1String(key)).toString().toUInt(&ok);
    return ok ? v : 0;
}

quint32 toNumber(const QString &text)
{
    bool ok = false;
    // Trimming lets " 12 " read as 12; an empty padded line gives 0.
    const quint32 v = text.trimmed().toUInt(&ok);
    return ok ? v : 0;
}

int checkState(bool checked)
{
    // Readers compare against 2, so a stored 1 reads as unchecked.
    return checked ? 2 : 0;
}

// Lines end at LF; one CR right before the LF belongs to the line end.
QStringList splitLines(const QByteArray &data)
{
    QStringList lines;
    qsizetype start = 0;
    while (start < data.size()) {
        // Example: "a\r\nb\n" gives "a" and "b"; the final LF ends the loop with no empty trailing
        // line, while "a\n\nb" keeps the empty middle line.
        qsizetype end = data.indexOf('\n', start);
        const bool last = end < 0;
        if (last)
            end = data.size();
        qsizetype len = end - start;
        // len > 0 also keeps end - 1 from pointing before the data when it starts with an LF.
        if (!last && len > 0 && data.at(end - 1) == '\r')
            --len;
        lines << QString::fromLocal8Bit(data.mid(start, len));
        start = end + 1;
    }
    return lines;
}

// An index as the lists take it: beyond int's range selects nothing.
int listIndex(quint32 value)
{
    // selectProduct and selectOperation turn -1 into no selection.
    return value > quint32(INT_MAX) ? -1 : int(value);
}

} // namespace

void VaroSession::readSettings()
{
    QSettings s(QStringLiteral("Halvern"), QStringLiteral("VaroProgrammer"));
    const int product = int(readNumber(s, "product", 0));
    const int operation = int(readNumber(s, "operation", 0));
    // The product goes first: selecting it resets the operation on a family change and sets which
    // list the operation index points into.
    selectProduct(product);
    selectOperation(operation);

    // Each folder follows its path only when a path is stored; otherwise the constructor's program
    // folder stays.
    hexPath = s.value(QStringLiteral("hexpath")).toString();
    if (!hexPath.isEmpty())
        hexDir = hexPath;
    binPath = s.value(QStringLiteral("binpath")).toString();
    if (!binPath.isEmpty())
        binDir = binPath;
    fanBinPath = s.value(QStringLiteral("fbinpath")).toString();
    if (!fanBinPath.isEmpty())
        fanBinDir = fanBinPath;
    infoAddressText = s.value(QStringLiteral("infoaddr"), QStringLiteral("0x5FA0")).toString();
    // Only the value 2 sets a flag. A missing "enableInfo" defaults to 2, so the info structure
    // starts on.
    protect = readNumber(s, "protectOTP", 0) == 2;
    infoStructure = readNumber(s, "enableInfo", 2) == 2;

    // The two options always start at their defaults; only a project file changes them.
    image.chksumType = 1;
    image.fillType = 0;

    fs2Path = s.value(QStringLiteral("fs2path")).toString();
    fs2TckRate = readNumber(s, "Fs2TckRate", 0);
    comPort = s.value(QStringLiteral("comPort")).toString();
    // A missing baud rate keeps the member's current value.
    baudRate = readNumber(s, "baudrate", baudRate);
    for (auto [key, member] : {std::pair{"imageldpath", &imageLoadPath}, std::pair{"imagesvpath", &imageSavePath},
                               std::pair{"mcppath", &mcpPath}}) {
        const QString v = s.value(QLatin1String(key)).toString();
        if (!v.isEmpty())
            *member = v;
    }
    motor2 = readNumber(s, "Motor2FW", 0) == 2;
    newComPort = s.value(QStringLiteral("NcomPort")).toString();
    newBaudRate = readNumber(s, "Nbaudrate", newBaudRate);

    // Runs after the plain selection with the raw stored indices and replaces it for old stores.
    if (s.value(QStringLiteral("version")).toString().contains(QLatin1String("V2.0")))
        translateProdOp(product, operation);
    // Runs last so that operation-fixed inputs override the stored flags; for example, ZUNMH477
    // clears protect and the info structure.
    applyFixedInputs();
}

void VaroSession::writeSettings()
{
    // The loop below compares these values through their text form, so a number stored as the text
    // "2" counts as unchanged.
    const std::pair<const char *, QVariant> values[] = {
        {"version", QString::fromLatin1(kSettingsVersion)},
        {"product", productIndex},
        {"operation", operationIndex},
        {"hexpath", hexPath},
        {"binpath", binPath},
        {"imageldpath", imageLoadPath},
        {"imagesvpath", imageSavePath},
        {"infoaddr", infoAddressText},
        {"protectOTP", checkState(protect)},
        {"enableInfo", checkState(infoStructure)},
        {"chksumType", image.chksumType},
        {"fillType", image.fillType},
        {"fs2path", fs2Path},
        {"Fs2TckRate", fs2TckRate},
        {"comPort", comPort},
        {"baudrate", baudRate},
        {"mcppath", mcpPath},
        {"fbinpath", fanBinPath},
        {"Motor2FW", checkState(motor2)},
        {"NcomPort", newComPort},
        {"Nbaudrate", newBaudRate},
    };
    QSettings s(QStringLiteral("Halvern"), QStringLiteral("VaroProgrammer"));
    // Only what changed is set: a store that already holds every value is not rewritten
    // (a batch run a production line repeats thousands of times writes nothing).
    for (const auto &[key, value] : values) {
        const QString name = QLatin1String(key);
        if (!s.contains(name) || s.value(name).toString() != value.toString())
            s.setValue(name, value);
    }
    s.sync();
}

bool VaroSession::parseMcpFile(QString file)
{
    if (file.isEmpty() || !QFile::exists(file))
        return false;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false; // an unreadable project changes nothing
    // The whole file is read before any check, and no session member changes until checkProject
    // accepts it.
    QStringList lines = splitLines(f.readAll());
    f.close();
    while (lines.size() < kProjectLines)
        lines << QString();
    // A project that would select something other than an operation changes nothing:
    // running on whatever the last session left could burn a one-time part.
    if (!checkProject(file, lines))
        return false;
    // Project lines are counted from 1, and the padding makes every number up to kProjectLines
    // valid.
    auto line = [&lines](int number) { return lines.at(number - 1); };

    // The product goes first so that the operation list of the product is in place.
    const quint32 product = toNumber(line(2));
    const quint32 operation = toNumber(line(3));
    // listIndex stops values above INT_MAX from becoming a valid index through the int cast.
    selectProduct(listIndex(product));
    selectOperation(listIndex(operation));
    hexPath = line(4);
    binPath = line(5);
    // Set after selectProduct, so the project's info address wins over the product's geometry
    // default.
    infoAddressText = line(6);
    protect = toNumber(line(7)) == 2;
    infoStructure = toNumber(line(8)) == 2;
    fs2Path = line(9);
    fs2TckRate = toNumber(line(10));
    comPort = line(12); // lines 11 and 14 are reserved
    baudRate = toNumber(line(13));
    image.chksumType = toNumber(line(15));
    image.fillType = toNumber(line(16));
    fanBinPath = line(17);
    motor2 = toNumber(line(18)) == 2;

    if (line(1).contains(QLatin1String("V2.0")))
        translateProdOp(int(qMin<quint32>(product, INT_MAX)), int(qMin<quint32>(operation, INT_MAX)));
    applyFixedInputs();
    // Set only on success; inputPath resolves relative input paths against it.
    projectDir = QFileInfo(file).absolutePath();
    return true;
}

bool VaroSession::checkProject(const QString &file, const QStringList &lines)
{
    auto refuse = [this, &file](int line, const QString &why) {
        m_prompter->critical(tr("Bad file format"),
                             tr("The project file %1 cannot be loaded: line %2 %3").arg(file).arg(line).arg(why));
        return false;
    };
    // Any version after the prefix is accepted; only "V2.0" changes how the indices are read.
    if (!lines.at(0).startsWith(QLatin1String("VaroProgrammer Save File V")))
        return refuse(1, tr("is not a \"%1\" line.").arg(QString::fromLatin1(kProjectVersion)));

    bool ok = false;
    const uint productIndex = lines.at(1).trimmed().toUInt(&ok);
    if (!ok)
        return refuse(2, tr("is not a product index."));
    const uint operationIndex = lines.at(2).trimmed().toUInt(&ok);
    if (!ok)
        return refuse(3, tr("is not an operation index."));
    const QStringList products = catalogue::productNames();
    qint64 product = productIndex;
    std::optional<qint64> operation = qint64(operationIndex);
    const bool translated = lines.at(0).contains(QLatin1String("V2.0"));
    // Uses the same translation as translateProdOp, so the check sees the selection the load will
    // make.
    if (translated) {
        const catalogue::Selection s = catalogue::translatedSelection(int(qMin<uint>(productIndex, INT_MAX)),
                                                                      int(qMin<uint>(operationIndex, INT_MAX)));
        product = s.product;
        operation = s.operation;
    }
    // product is never negative here, because both the raw index and the translated 2 * index (+
    // 1) are non-negative. Example: with 19 products, index 19 is refused as "0 to 18".
    if (product >= products.size())
        return refuse(2, tr("selects product %1; the list has %2 products (0 to %3).")
                             .arg(product).arg(products.size()).arg(products.size() - 1));
    const QString productName = products.at(int(product));
    const QList<catalogue::OperationItem> ops = catalogue::operationsFor(productName);
    // A translated selection without an operation keeps what the product change picks, so there is
    // nothing to check.
    if (!operation)
        return true;
    if (*operation < 0 || *operation >= ops.size())
        return refuse(3, tr("selects operation %1; %2 has %3 operations (0 to %4).")
                             .arg(*operation).arg(productName).arg(ops.size()).arg(ops.size() - 1));
    // Version 2.0 indices point at separators on purpose: the selection moves on to the
    // next operation, as it always did.
    if (!translated && QLatin1String(ops.at(int(*operation)).code) == QLatin1String("n"))
        return refuse(3, tr("selects operation %1 of %2, a separator line, not an operation.")
                             .arg(*operation).arg(productName));
    return true;
}

bool VaroSession::writeMcpFile(const QString &file) const
{
    // The order matches the line numbers parseMcpFile reads, and the two reserved lines are
    // written as "0".
    const QStringList lines = {
        QString::fromLatin1(kProjectVersion),
        QString::number(productIndex),
        QString::number(operationIndex),
        hexPath,
        binPath,
        infoAddressText,
        QString::number(checkState(protect)),
        QString::number(checkState(infoStructure)),
        fs2Path,
        QString::number(fs2TckRate),
        QStringLiteral("0"),
        comPort,
        QString::number(baudRate),
        QStringLiteral("0"),
        QString::number(image.chksumType),
        QString::number(image.fillType),
        fanBinPath,
        QString::number(checkState(motor2)),
    };
    QByteArray data;
    // Each line ends in LF and uses the local 8-bit encoding that parseMcpFile decodes.
    for (const QString &l : lines)
        data += l.toLocal8Bit() + '\n';
    // Written to a temporary file and renamed, so a failed save never leaves half a project.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Returning without commit leaves the target file untouched, because QSaveFile discards
    // uncommitted writes.
    if (f.write(data) != data.size())
        return false;
    return f.commit();
}
