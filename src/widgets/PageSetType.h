#pragma once

#include <QMetaType>

// The page set that a page command works on.
enum PageSetType {
    EvenPages = 0,
    OddPages = 1,
    AllPages = 2,
    CustomPages = 3,
};

Q_DECLARE_METATYPE(PageSetType)
