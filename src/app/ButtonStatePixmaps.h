#pragma once

#include <QHash>
#include <QPixmap>
#include <QString>

// Per-state pixmaps of a ribbon tool button, keyed by state number (0 "Normal" ... 11
// "UncheckedHovered").
class ButtonStatePixmaps {
public:
    enum State {
        Normal = 0,
        Disable = 1,
        Hovered = 2,
        Pressed = 3,
        Checked = 4,
        CheckedPressed = 5,
        CheckedHovered = 6,
        CheckedDisabled = 7,
        Unchecked = 8,
        UncheckedDisabled = 9,
        UncheckedPressed = 10,
        UncheckedHovered = 11,
    };

    ButtonStatePixmaps() = default;

    QHash<int, QPixmap>& pixmaps() { return m_pixmaps; }
    const QHash<int, QPixmap>& pixmaps() const { return m_pixmaps; }

    // The state number of a state name; an unknown name stands for Unchecked.
    static int stateFromName(const QString& name);

private:
    QHash<int, QPixmap> m_pixmaps;
};
