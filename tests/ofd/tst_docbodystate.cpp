/*
 * Checks that a body state signals only real changes, and that the manager holds one state per id
 * and announces removals. The manager is one shared instance that outlives a test, so registry()
 * takes its id out again.
 */
#include "ofd/OFDDocBodyState.h"

#include <QSignalSpy>
#include <QtTest>

class TestDocBodyState : public QObject {
    Q_OBJECT

private slots:
    void stateSignalsOnlyChanges();
    void registry();
};

void TestDocBodyState::stateSignalsOnlyChanges()
{
    OFDDocBodyState state;
    QCOMPARE(state.state(), OFDDocBodyState::kClose);
    QVERIFY(!state.isModified());
    QSignalSpy states(&state, &OFDDocBodyState::stateChanged);
    QSignalSpy modified(&state, &OFDDocBodyState::modifiedChanged);
    state.setState(OFDDocBodyState::kClose);
    state.setModified(false);
    // A new state is already kClose and unmodified, so setting both again must emit nothing;
    // either signal would make the sum nonzero.
    QCOMPARE(states.count() + modified.count(), 0);
    state.setState(OFDDocBodyState::kActive);
    state.setModified(true);
    QCOMPARE(states.count(), 1);
    QCOMPARE(states.first().first().value<OFDDocBodyState::State>(), OFDDocBodyState::kActive);
    QCOMPARE(modified.count(), 1);
}

void TestDocBodyState::registry()
{
    OFDDocBodyStateManager* manager = OFDDocBodyStateManager::instance();
    QCOMPARE(OFDDocBodyStateManager::instance(), manager);
    const QString id = QStringLiteral("/d/a.ofd/Doc_0");

    QVERIFY(!manager->docBodyState(id));
    QVERIFY(!manager->contains(id));

    auto first = QSharedPointer<OFDDocBodyState>::create();
    auto second = QSharedPointer<OFDDocBodyState>::create();
    manager->insert(id, first);
    // The second insert replaces the first under the same id. The size of 1 also relies on the
    // manager being empty before this test.
    manager->insert(id, second);
    QCOMPARE(manager->docBodyState(id), second);
    QCOMPARE(manager->states().size(), 1);

    QSignalSpy removed(manager, &OFDDocBodyStateManager::docBodyRemoved);
    manager->remove(id);
    manager->remove(QStringLiteral("/never/registered"));
    // The signal comes once per remove() call, even for an id that was never inserted.
    QCOMPARE(removed.count(), 2);
    QCOMPARE(removed.at(1).first().toString(), QStringLiteral("/never/registered"));
    QVERIFY(!manager->contains(id));
}

QTEST_GUILESS_MAIN(TestDocBodyState)
#include "tst_docbodystate.moc"
