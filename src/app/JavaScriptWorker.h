#pragma once

#include "app/MixinSingleton.h"

#include <QMap>
#include <QObject>
#include <QString>

// Settings a page script gives the viewer (user name, log server, seal id) and the hub that
// broadcasts its requests to show, hide, enable or disable parts of the user interface.
class JavaScriptWorker : public QObject, public MixinSingleton<JavaScriptWorker> {
    Q_OBJECT
    friend class MixinSingleton<JavaScriptWorker>;

public:
    QString userName() const;
    QString getUserName() const;
    bool setUserName(const QString& name);

    QString logFilePath() const;

    // Only an empty text, an http(s) URL of this machine or an HTTPS URL of a host the user's
    // plug-in configuration lists is taken; anything else clears the address.
    QString logSvrURL() const;
    void setLogSvrURL(const QString& url);
    static bool isAcceptableLogServerUrl(const QString& url);

    QString sealId() const;
    void setSealId(const QString& id);

    static QString pluginVersion();

    void setCompositeVisible(const QString& compName, bool visible);
    void setCompositeEnable(const QString& compName, bool enable);
    bool isCompositeVisible(const QString& compName) const;
    bool isCompositeEnabled(const QString& compName) const;

signals:
    void OpenFile(QString path);
    void viewPreference(QString val);
    void compositeVisible(QString CompName, bool bVisible);
    void compositeEnable(QString CompName, bool bEnable);
    void search(QString keyWord);

private:
    JavaScriptWorker();
    ~JavaScriptWorker() override;

    QMap<QString, bool> m_visible;
    QMap<QString, bool> m_enable;
};
