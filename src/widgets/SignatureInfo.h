// One electronic seal offered for signing, as the engine's seal store describes it.
#pragma once

#include "widgets/StampWidgets.h"

#include <QMetaType>
#include <QSharedPointer>
#include <QString>

class SignatureInfo : public IStampDataBase {
public:
    using Ptr = QSharedPointer<SignatureInfo>;

    int type() const override { return 3; }
    QString name() const override { return m_name; }
    void setName(const QString& name) override { m_name = name; }

    // The heading under which seal lists group the seal.
    QString groupName;
    // The seal's picture file; read, never written.
    QString imagePath;
    // Passed back to the engine to sign.
    QString id;
    // Page units (points).
    float width = 0;
    float height = 0;

private:
    QString m_name;
};

Q_DECLARE_METATYPE(SignatureInfo::Ptr)
