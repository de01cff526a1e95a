#pragma once

#include <QWidget>

namespace corvelle
{

/// "Granted" after a check mark, in the go colour and the settings' caption font: what the
/// keyboard-access rows show once shortcuts work in any application.
class GrantedMark final : public QWidget
{
public:
    explicit GrantedMark(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvelle
