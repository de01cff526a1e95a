#pragma once

#include "core/base/OwningThread.h"

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvelle
{

class SerialQueue;

/// The application's user defaults: one JSON file that keeps every value's type (flag,
/// integer, double, text, text list, bytes), so that "a value of another type reads as the
/// default" holds. Emits `changed(key)` for every write made through it.
///
/// Read once, when made; kept in memory and read there. Every change is saved off the calling
/// thread by a writer thread of its own, which reads the file as it is then and writes back only
/// the keys the application changed, the file replaced atomically (0600): a key the user edits by
/// hand while the application runs keeps the edit. Changes made while a save is on its way are
/// gathered into the next, so a run of slider steps is a few saves; a save that fails keeps its
/// changes for the next one; a crash loses at most the changes of the save under way. Used on
/// one thread.
class Defaults final : public QObject
{
    Q_OBJECT
public:
    /// The file: $XDG_CONFIG_HOME/Corvelle/Corvelle.json (~/.config when the variable is unset).
    static QString defaultFilePath();

    /// The one shared instance, created on first use on the default file.
    static Defaults& shared();
    /// Replaces the shared instance (tests point it at a temporary file); null restores lazily.
    static void resetShared(std::unique_ptr<Defaults> replacement = nullptr);
    /// A value written as the settings file keeps it (whole numbers as integers, tagged doubles
    /// and bytes, lists of texts); absent for anything the file cannot hold.
    static std::optional<QVariant> valueFromJson(const QJsonValue& value);

    explicit Defaults(const QString& filePath, QObject* parent = nullptr);
    ~Defaults() override;

    bool contains(const QString& key) const;
    /// The stored value as it is, invalid when missing.
    QVariant object(const QString& key) const;

    // Accessor reads: the stored value when it converts to the type without loss, else nothing.
    std::optional<bool> flag(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> number(const QString& key) const;

    // Plain reads: a missing key, or a value of another type, reads as false, 0, 0.0 or nothing.
    bool boolValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    QStringList stringList(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;

    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    /// Returns once every change made so far is in the file (waits on the disk: for quitting).
    void sync();

    const QString& filePath() const;

signals:
    void changed(const QString& key);

private:
    void save(const QString& key);

    QString m_filePath;
    QVariantMap m_values;
    // The changes not yet taken by the writer, shared with it; empty while it has taken all.
    struct Unsaved
    {
        std::mutex lock;
        // Guarded by lock: each changed key's newest value, undefined for a removed key.
        std::map<QString, QJsonValue> changes;
        // Guarded by lock: the whole copy in memory, for a file that no longer reads.
        QByteArray whole;
    };
    std::shared_ptr<Unsaved> m_unsaved;
    OwningThread m_owner;
    std::unique_ptr<SerialQueue> m_writer; // last: it ends, writing what is left, first
};

} // namespace corvelle
