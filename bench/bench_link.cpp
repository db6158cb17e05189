// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// How long a command byte takes from the handler's send to the far end of
// the line, and how fast a burst of slider steps drains, over a real pty.
// Run: build/bin/bench_link (QtTest benchmark options apply, e.g. -iterations 200).
//
// What it does not measure: there is no window, so no key or X input and no
// repaint competes with the byte, and the reader spins on the far end without
// ever sleeping, so it sees a byte sooner than a real device's driver would.
// bench_keys measures a key press through the window to the far end.

#include "link/tafcomport.h"
#include "tests/support/pty_peer.h"

#include <QTest>

class BenchLink : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_peer = std::make_unique<PtyPeer>();
        QVERIFY(m_peer->isValid());
        qputenv("SONVARO_COM2", m_peer->devicePath().toLocal8Bit());
        m_link = std::make_unique<TAfComPort>(nullptr, PortDevices::fromEnvironment());
        m_link->setBaudRate(38400);
        m_link->open();
    }
    void cleanup()
    {
        m_link.reset();
        m_peer.reset();
    }

    void oneByteToTheFarEnd()
    {
        const unsigned char byte = 0x6D;
        QBENCHMARK {
            m_link->writeData(&byte, 1);
            QCOMPARE(m_peer->readAtLeast(1).size(), 1);
        }
    }

    void burstOfSixtyFourSteps()
    {
        QBENCHMARK {
            for (int p = 0; p < 64; ++p) {
                const unsigned char byte = static_cast<unsigned char>(p);
                m_link->writeData(&byte, 1);
            }
            QCOMPARE(m_peer->readAtLeast(64).size(), 64);
        }
    }

private:
    std::unique_ptr<PtyPeer> m_peer;
    std::unique_ptr<TAfComPort> m_link;
};

QTEST_GUILESS_MAIN(BenchLink)
#include "bench_link.moc"
