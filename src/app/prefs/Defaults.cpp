#include "app/prefs/Defaults.h"

#include "core/base/FileIO.h"
#include "core/base/Log.h"
#include "core/base/OwningThread.h"
#include "core/base/RegularFile.h"
#include "core/base/SerialQueue.h"
#include "core/base/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace corvelle
{
namespace
{

// Doubles and bytes are tagged so that they read back as what they were: JSON alone cannot
// tell 2.0 from 2, nor bytes from text.
const QString kDoubleTag = QStringLiteral("@double");
const QString kBytesTag = QStringLiteral("@bytes");
// Settings are a few kilobytes; a file far larger is not ours to load.
constexpr std::size_t kSettingsFileLimit = 16u << 20;

QJsonValue encodeValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return QJsonValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const auto v = value.toULongLong();
        if (v <= static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return QJsonValue(static_cast<qint64>(v));
        return QJsonObject{{kDoubleTag, static_cast<double>(v)}};
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return QJsonValue(QJsonValue::Null);
        return QJsonObject{{kDoubleTag, d}};
    }
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(value.toStringList());
    case QMetaType::QByteArray:
        return QJsonObject{{kBytesTag, QString::fromLatin1(value.toByteArray().toBase64())}};
    default:
        if (value.canConvert<QStringList>() && value.typeId() == QMetaType::QVariantList)
            return QJsonArray::fromStringList(value.toStringList());
        return QJsonValue(QJsonValue::Null);
    }
}

std::optional<QVariant> decodeValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return QVariant(value.toBool());
    case QJsonValue::Double: {
        // Untagged numbers were written as integers.
        const double d = value.toDouble();
        if (std::trunc(d) == d && std::fabs(d) < 9.2e18)
            return QVariant(static_cast<qlonglong>(value.toInteger()));
        return QVariant(d);
    }
    case QJsonValue::String:
        return QVariant(value.toString());
    case QJsonValue::Array: {
        QStringList list;
        for (const auto& element : value.toArray()) {
            if (!element.isString())
                return std::nullopt;
            list << element.toString();
        }
        return QVariant(list);
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.size() == 1 && object.contains(kDoubleTag) && object[kDoubleTag].isDouble())
            return QVariant(object[kDoubleTag].toDouble());
        if (object.size() == 1 && object.contains(kBytesTag) && object[kBytesTag].isString()) {
            const auto decoded = QByteArray::fromBase64Encoding(object[kBytesTag].toString().toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return std::nullopt;
            return QVariant(*decoded);
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

bool readJsonSettings(const QByteArray& bytes, QVariantMap& map)
{
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A single value of an unknown shape is skipped rather than costing the whole file.
        if (auto value = decodeValue(it.value()))
            map.insert(it.key(), *value);
    }
    return true;
}

QByteArray writeJsonSettings(const QVariantMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QJsonValue value = encodeValue(it.value());
        if (!value.isNull())
            object.insert(it.key(), value);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Runs on the writer. The file as it is now, with the keys the application changed put in (or
// taken out, for an undefined value) and every other key as it stands: a key the user edited by
// hand while the application runs keeps the edit. A file that does not read as settings is moved
// aside and `whole`, the application's own copy, takes its place.
Result<void>
writeChanges(const std::string& path, const std::map<QString, QJsonValue>& changes, const QByteArray& whole)
{
    QJsonObject object;
    const auto content = RegularFile::read(path, kSettingsFileLimit);
    bool readable = !content && content.error().code == ENOENT;
    // A file there that could not be read this time (no permission, an I/O error) may hold edits
    // this save would lose: the changes wait for the next save instead.
    if (!content && !readable && content.error().code != EINVAL && content.error().code != EISDIR
        && content.error().code != EFBIG)
        return content.error();
    if (content) {
        const QByteArray bytes = QByteArray::fromStdString(content.value());
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (bytes.trimmed().isEmpty()) {
            readable = true;
        } else if (error.error == QJsonParseError::NoError && document.isObject()) {
            object = document.object();
            readable = true;
        }
    }
    if (!readable) {
        const std::string aside = path + ".bad";
        if (::rename(path.c_str(), aside.c_str()) == 0)
            logLine("settings file did not read; moved aside to " + aside);
        return writeFileAtomic(path, whole.toStdString());
    }
    for (const auto& [key, value] : changes) {
        if (value.isUndefined() || value.isNull())
            object.remove(key);
        else
            object.insert(key, value);
    }
    return writeFileAtomic(path, QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString());
}

std::unique_ptr<Defaults>& sharedSlot()
{
    static std::unique_ptr<Defaults> instance;
    return instance;
}

// A file that exists but does not read would be overwritten with only the new keys at the
// next save: move it aside first so the user's settings are not lost. A named pipe, device or
// folder at the path goes aside too, before the settings reader could wait on it for ever.
void setAsideIfUnreadable(const QString& path)
{
    const auto content = RegularFile::read(QFile::encodeName(path).toStdString(), kSettingsFileLimit);
    if (!content) {
        const int code = content.error().code;
        if (code != EINVAL && code != EISDIR && code != EFBIG)
            return;
    } else {
        QVariantMap ignored;
        if (readJsonSettings(QByteArray::fromStdString(content.value()), ignored))
            return;
    }
    const QString aside = path + QStringLiteral(".bad");
    QFile::remove(aside);
    if (QFile::rename(path, aside))
        logLine("settings file did not read; moved aside to " + aside.toStdString());
}

// The settings folder is the user's alone, like the data folders: made 0700, and tightened
// when an older build made it with the umask's mode.
void createPrivateFolder(const QString& folder)
{
    QDir().mkpath(QFileInfo(folder).absolutePath());
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) == 0 || errno != EEXIST)
        return;
    struct stat st = {};
    if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) != 0)
        ::chmod(native.constData(), st.st_mode & 0700);
}

void createPrivateFile(const QString& path)
{
    createPrivateFolder(QFileInfo(path).absolutePath());
    const QByteArray native = QFile::encodeName(path);
    // Only made, never written here: the descriptor closes when `created` goes.
    const UniqueFd created(::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
}

} // namespace

std::optional<QVariant> Defaults::valueFromJson(const QJsonValue& value)
{
    return decodeValue(value);
}

QString Defaults::defaultFilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Corvelle/Corvelle.json");
}

Defaults& Defaults::shared()
{
    OwningThread::checkMainThread("Defaults::shared");
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<Defaults>(defaultFilePath());
    return *slot;
}

void Defaults::resetShared(std::unique_ptr<Defaults> replacement)
{
    OwningThread::checkMainThread("Defaults::resetShared");
    sharedSlot() = std::move(replacement);
}

Defaults::Defaults(const QString& filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(filePath)
    , m_unsaved(std::make_shared<Unsaved>())
    , m_writer(std::make_unique<SerialQueue>())
{
    setAsideIfUnreadable(filePath);
    // New files get the umask's mode otherwise; saves replace the file and keep this one's.
    createPrivateFile(filePath);
    // Set aside above when it does not read: what is read here is the file whole, or nothing.
    if (const auto content = RegularFile::read(QFile::encodeName(filePath).toStdString(), kSettingsFileLimit))
        readJsonSettings(QByteArray::fromStdString(content.value()), m_values);
}

// The writer's destructor writes what is still queued.
Defaults::~Defaults() = default;

bool Defaults::contains(const QString& key) const
{
    m_owner.check("Defaults::contains");
    return m_values.contains(key);
}

QVariant Defaults::object(const QString& key) const
{
    m_owner.check("Defaults::object");
    return m_values.value(key);
}

std::optional<bool> Defaults::flag(const QString& key) const
{
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
        if (v.toLongLong() == 0 || v.toLongLong() == 1)
            return v.toLongLong() == 1;
        return std::nullopt;
    case QMetaType::Double:
        if (v.toDouble() == 0.0 || v.toDouble() == 1.0)
            return v.toDouble() == 1.0;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<qint64> Defaults::integer(const QString& key) const
{
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18)
            return static_cast<qint64>(d);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> Defaults::number(const QString& key) const
{
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
        return static_cast<double>(v.toLongLong());
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return d;
    }
    default:
        return std::nullopt;
    }
}

bool Defaults::boolValue(const QString& key) const
{
    return flag(key).value_or(false);
}

qint64 Defaults::integerValue(const QString& key) const
{
    return integer(key).value_or(0);
}

double Defaults::doubleValue(const QString& key) const
{
    return number(key).value_or(0.0);
}

std::optional<QString> Defaults::string(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

QStringList Defaults::stringList(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() != QMetaType::QStringList)
        return {};
    return v.toStringList();
}

std::optional<QByteArray> Defaults::data(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

void Defaults::set(const QString& key, const QVariant& value)
{
    m_owner.check("Defaults::set");
    QVariant stored = value;
    // Keep integers in one type so reads compare like with like.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
        stored = QVariant(value.toLongLong());
        break;
    case QMetaType::Float:
        stored = QVariant(value.toDouble());
        break;
    case QMetaType::Double:
        if (!std::isfinite(value.toDouble())) {
            remove(key);
            return;
        }
        break;
    default:
        break;
    }
    m_values.insert(key, stored);
    save(key);
    emit changed(key);
}

void Defaults::remove(const QString& key)
{
    m_owner.check("Defaults::remove");
    m_values.remove(key);
    save(key);
    emit changed(key);
}

void Defaults::save(const QString& key)
{
    // Encoded here: a small value, and what crosses to the writer's thread is its own copy.
    QJsonValue value(QJsonValue::Undefined);
    if (m_values.contains(key))
        value = encodeValue(m_values.value(key));
    {
        const std::lock_guard guard(m_unsaved->lock);
        const bool queued = !m_unsaved->changes.empty();
        m_unsaved->changes.insert_or_assign(key, value);
        m_unsaved->whole = writeJsonSettings(m_values);
        if (queued)
            return; // the save queued already writes these
    }
    m_writer->async([unsaved = m_unsaved, path = QFile::encodeName(m_filePath).toStdString()] {
        std::map<QString, QJsonValue> changes;
        QByteArray whole;
        {
            const std::lock_guard guard(unsaved->lock);
            changes.swap(unsaved->changes);
            whole = unsaved->whole;
        }
        if (changes.empty())
            return;
        const auto written = writeChanges(path, changes, whole);
        if (written)
            return;
        logLine("could not save the settings: " + written.error().message);
        // Kept for the next save, under any newer value of the same key.
        const std::lock_guard guard(unsaved->lock);
        for (auto& [key, value] : changes)
            unsaved->changes.try_emplace(key, std::move(value));
    });
}

void Defaults::sync()
{
    m_owner.check("Defaults::sync");
    m_writer->sync([] {});
}

const QString& Defaults::filePath() const
{
    return m_filePath;
}

} // namespace corvelle
