#pragma once

#include "app/MixinSingleton.h"

#include <QHash>
#include <QObject>
#include <QSharedPointer>
#include <QString>

// Where one OFD document body is shown (active tab, background tab, nowhere) and whether it
// has unsaved changes.
class OFDDocBodyState : public QObject {
    Q_OBJECT
public:
    enum State {
        kOpen = 0,
        kActive = 1,
        kClose = 2,
    };
    Q_ENUM(State)

    OFDDocBodyState();

    State state() const { return m_state; }
    void setState(State state);

    bool isModified() const { return m_modified; }
    void setModified(bool modified);

signals:
    void stateChanged(OFDDocBodyState::State state);
    void modifiedChanged(bool modified);

private:
    State m_state = kClose;
    bool m_modified = false;
};

// Process-wide registry from a body id (the document's path, "/" and the body's name) to the
// body's state. Lives on the GUI thread.
class OFDDocBodyStateManager : public QObject, public MixinSingleton<OFDDocBodyStateManager> {
    Q_OBJECT
    friend class MixinSingleton<OFDDocBodyStateManager>;

public:
    using StateTable = QHash<QString, QSharedPointer<OFDDocBodyState>>;

    // Null when the id is not registered; the table is left unchanged.
    QSharedPointer<OFDDocBodyState> docBodyState(const QString& id) const;
    bool contains(const QString& id) const;
    // Replaces any state stored under the id.
    void insert(const QString& id, const QSharedPointer<OFDDocBodyState>& state);
    // Erases the entry, if any, and always announces the id.
    void remove(const QString& id);
    const StateTable& states() const { return m_states; }

signals:
    void docBodyRemoved(QString id);
    void reloadDocBodiesNotify();

private:
    OFDDocBodyStateManager() = default;

    StateTable m_states;
};
