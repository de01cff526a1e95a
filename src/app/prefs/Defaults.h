#pragma once

#include <QJsonValue>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace corvelle
{

/// The application's user defaults: one JSON file that keeps every value's type (flag,
/// integer, double, text, text list, bytes), so that "a value of another type reads as the
/// default" holds. Emits `changed(key)` for every write made through it.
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
    /// Writes pending changes to the file now.
    void sync();

    const QString& filePath() const;

signals:
    void changed(const QString& key);

private:
    QString m_filePath;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace corvelle
