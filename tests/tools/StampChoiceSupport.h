// Stamps as the stamp menu hands them to the stamp tool.
#pragma once

#include "widgets/StampWidgets.h"

namespace stamptest {

inline IStampDataBase::Ptr standardStamp(const QString& name)
{
    auto* stamp = new StampStandardData;
    stamp->setName(name);
    return IStampDataBase::Ptr(stamp);
}

// A user's picture stamp.
class PictureStamp : public IStampDataBase {
public:
    explicit PictureStamp(const QString& name) : m_name(name) {}
    int type() const override { return 2; }
    QString name() const override { return m_name; }
    void setName(const QString& name) override { m_name = name; }

private:
    QString m_name;
};

} // namespace stamptest
