#pragma once

#include <QBoxLayout>
#include <QGridLayout>
#include <QList>
#include <QMargins>

// Box layouts built with one margin on all sides and a spacing.
class BoxLayout : public QBoxLayout {
    Q_OBJECT
public:
    BoxLayout(Direction direction, QWidget* parent, int margin, int spacing);
    BoxLayout(Direction direction, QWidget* parent, int spacing, const QMargins& margins);

    // Adds each widget in order, stretch 0, no alignment.
    void addWidgets(const QList<QWidget*>& widgets);
};

class VBoxLayout : public BoxLayout {
    Q_OBJECT
public:
    VBoxLayout(QWidget* parent, int margin, int spacing);
};

class HBoxLayout : public BoxLayout {
    Q_OBJECT
public:
    HBoxLayout(QWidget* parent, int margin, int spacing);
    HBoxLayout(QWidget* parent, int spacing, const QMargins& margins);
};

// Grid layout with the given spacings and no margins.
class GridLayout : public QGridLayout {
    Q_OBJECT
public:
    GridLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing);
};
