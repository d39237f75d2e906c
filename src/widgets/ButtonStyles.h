/*
 * Ready-made Qt style sheets, returned as strings for the caller to set on a widget.
 */
#pragma once

#include <QString>

// The looks that the message boxes and small dialogs give their buttons.
namespace ButtonStyles {

// On a button 30 px high, the 15 px radius turns the short ends into half circles.
inline QString roundPrimary()
{
    return QStringLiteral("QPushButton { background: rgb(78,105,255); border: none; color: white; font-size: 13px; "
                          "border-radius: 15px;} QPushButton:hover { background: #3535d1; border: none; color: white;}");
}

// Hovering swaps the 2 px outline for a filled background with no border.
inline QString roundSecondary()
{
    return QStringLiteral("QPushButton { background: rgb(255,255,255); border: 2px solid rgb(108,112,133); "
                          "color: rgb(108,112,133); font-size: 15px; border-radius: 15px;} QPushButton:hover { "
                          "background: #5C6182; border: none; color: white;}");
}

// Same colours as roundPrimary; only the corner radius differs.
inline QString squarePrimary()
{
    return QStringLiteral("QPushButton { background: rgb(78,105,255); border: none; color: white; font-size: 13px; "
                          "border-radius: 2px;} QPushButton:hover { background: #3535d1; border: none; color: white;}");
}

inline QString squareSecondary()
{
    return QStringLiteral("QPushButton { background: rgb(236,238,246); border: none; color: rgb(78,105,255); "
                          "font-size: 13px; border-radius: 2px;} QPushButton:hover { background: rgb(246,238,246); "
                          "border: none; color: rgb(78,105,255);}");
}

// Has no selector, unlike the button styles, so it applies to whatever widget it is set on, and to
// that widget's children.
inline QString messageText()
{
    return QStringLiteral("font-size: 14px;");
}

} // namespace ButtonStyles
