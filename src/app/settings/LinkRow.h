#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

namespace corvelle
{

class UrlOpener;

/// A settings row whose control is a link to a web page.
class LinkRow final : public QWidget
{
    Q_OBJECT
public:
    /// `opener` opens the page (the desktop's when null).
    LinkRow(QString label,
            QString value,
            bool divider,
            QString url,
            UrlOpener* opener = nullptr,
            QWidget* parent = nullptr);

    QPushButton* button() const
    {
        return m_button;
    }

    /// Opens the row's page when its address is a valid URL; otherwise nothing happens.
    void open();

private:
    QString m_url;
    UrlOpener* m_opener;
    QPushButton* m_button = nullptr;
};

} // namespace corvelle
