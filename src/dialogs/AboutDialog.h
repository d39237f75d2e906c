#pragma once

#include "widgets/MoveDialogBase.h"

// The product's icon, name and version, a word about the maker with links to its home page,
// the copyright notice and the maker's logo.
class AboutDialog : public MoveDialogBase {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent);
};
