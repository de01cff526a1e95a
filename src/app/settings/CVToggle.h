#pragma once

#include <QAbstractButton>

#include <functional>

namespace corvelle
{

/// A small switch without a visible label. It takes its state once, from the caller, and calls
/// `write` with every change the user makes (never for the initial state); a change of the
/// setting made elsewhere is not reflected while the switch exists.
class CVToggle final : public QAbstractButton
{
    Q_OBJECT
public:
    CVToggle(bool isOn, std::function<void(bool)> write, QWidget* parent = nullptr);

    bool isOn() const
    {
        return isChecked();
    }
    QSize sizeHint() const override;

    /// How opaque a disabled switch is drawn.
    static constexpr double kDisabledOpacity = 0.35;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(bool)> m_write;
};

} // namespace corvelle
