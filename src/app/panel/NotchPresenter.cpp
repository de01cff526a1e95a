#include "app/panel/NotchPresenter.h"

// The presenter interface's signals are generated here.
#include "moc_NotchPresenter.cpp"
