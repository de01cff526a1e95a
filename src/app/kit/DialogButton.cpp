#include "app/kit/DialogButton.h"

#include "app/kit/CVFont.h"
#include "app/kit/FontSpec.h"

#include <QFontMetricsF>

#include <cmath>

namespace corvelle
{

DialogButton::DialogButton(const QString& title, QWidget* parent)
    : QPushButton(title, parent)
{
    setFont(FontSpec{CVFont::scaledSize(12), QFont::Normal, FontDesign::standard}.toQFont());
}

int DialogButton::padding()
{
    return static_cast<int>(std::ceil(CVFont::scaledSize(14)));
}

QSize DialogButton::sizeHint() const
{
    // The platform's button keeps a least width and only a few pixels beside a longer title: the
    // width is the title's own and the same padding for every button instead.
    const QSize platform = QPushButton::sizeHint();
    const int title = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
    return {title + 2 * padding(), platform.height()};
}

QSize DialogButton::minimumSizeHint() const
{
    return sizeHint();
}

} // namespace corvelle
