#include "view/DocumentWindow.h"

DocumentWindow::DocumentWindow(QWidget* parent) : QWidget(parent)
{
    qRegisterMetaType<MenuRole>("MenuRole");
}

DocumentWindow::~DocumentWindow() = default;
