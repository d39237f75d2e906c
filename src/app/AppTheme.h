#pragma once

#include <QString>

// A look of the program: applies its style sheets and names itself.
class IAppTheme {
public:
    virtual ~IAppTheme() = default;
    virtual void apply() = 0;
    virtual QString name() const = 0;
    virtual QString assetsDir() const = 0;
};

// The standard theme: the style sheets of the program's "Assets/QSS/" (AppPaths). Creating
// it applies it.
class DefaultAppTheme : public IAppTheme {
public:
    DefaultAppTheme();

    void apply() override;
    QString name() const override;
    QString assetsDir() const override;
};
