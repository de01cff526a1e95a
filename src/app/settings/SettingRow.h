#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace corvelle
{

/// One row of a settings card: the label with its optional caption on the left, the optional
/// control on the right, and a faint divider below when `divider` is set.
class SettingRow final : public QWidget
{
    Q_OBJECT
public:
    SettingRow(QString label,
               std::optional<QString> caption,
               bool divider,
               QWidget* control = nullptr,
               QWidget* parent = nullptr);

    /// How a caption reads: plain help, or a problem the user has to act on.
    enum class Tone
    {
        plain,
        warning,
    };

    /// Replaces the caption; none hides it. A warning is drawn in amber behind a warning sign.
    void setCaption(std::optional<QString> caption, Tone tone = Tone::plain);

    Tone captionTone() const
    {
        return m_tone;
    }

    /// Draws the row faded as a disabled one is while it keeps taking input: what it sets has no
    /// effect now (another switch is off), yet it can still be changed for later.
    void setDimmed(bool dimmed);
    /// Whether the row is drawn faded: disabled, or dimmed.
    bool looksDimmed() const;

    QLabel* label() const
    {
        return m_label;
    }
    QLabel* caption() const
    {
        return m_caption;
    }
    QWidget* control() const
    {
        return m_control;
    }
    bool hasDivider() const
    {
        return m_divider;
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    /// Colours the label and the caption for the caption's tone, faded while the row is disabled
    /// or dimmed.
    void applyColours();
    /// Whether the row is the bottom of the card that holds it.
    bool endsCard() const;
    /// The side of the warning sign drawn before a warning caption.
    double warningSide() const;

    QLabel* m_label = nullptr;
    QLabel* m_caption = nullptr;
    QWidget* m_control = nullptr;
    bool m_divider = false;
    bool m_dimmed = false;
    Tone m_tone = Tone::plain;
};

} // namespace corvelle
