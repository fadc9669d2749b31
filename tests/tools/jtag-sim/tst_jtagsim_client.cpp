// The library's example client against jtag-sim playing the card: the real library,
// written on its own, finds the card, opens it and reads the chain's IDCODEs.
#include "jtagsimdriver.h"

#include <QProcessEnvironment>

TEST(JtagSimClient, ExampleReadsTheChainThroughEachInterface)
{
    // Each case gives the simulator options, the exit code expected from the example client, a
    // text that must appear in its output, and whether the simulated card must have received any
    // commands.
    struct Case
    {
        const char *name;
        QStringList options;
        int exitCode;
        const char *info; // driver information printed by the client
        bool cardUsed;
    } cases[] = {
        {"the card through its IOCTL interface", {"--card-only"}, 0, "Kestre Tapwell v2.00, firmware v2.01, rev 2 hardware.",
         true},
        {"the card in pipe mode", {"--card", "pipes", "--card-only", "--card-firmware", "0x13"}, 0,
         "Kestre Tapwell v2.00, firmware v1.03, rev 2 hardware.", true},
        {"both generations: the first answers first", {"--running", "--card", "ioctl"}, 0, "Tavrin Tapwell v2.00", false},
        {"pipe mode without PIPE02", {"--card", "pipes", "--card-only", "--card-missing-pipe", "2"}, 1, "hard_reset: -3",
         false},
    };
    // A fresh simulator is built inside each pass and stopped at its end, so no case sees
    // another's state.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        JtagSim sim(k.options);
        const std::string probe = sim.socketPath(kLoader);
        // The client is pointed at the folder that holds the simulator's sockets, found by cutting
        // the loader socket path at its last slash, e.g. "a/b/c" gives "a/b".
        const QString folder = QString::fromStdString(probe.substr(0, probe.rfind('/')));
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTRE_JTAG_SIM"), folder);
        // The library is loaded from the build tree, so the client runs against the library just
        // built.
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(VARO_BINARY_DIR "/jtaglib/frame"));
        client.setProcessEnvironment(env);
        client.start(QStringLiteral(VARO_BINARY_DIR "/examples/jtag/jtag-idcodes"), {});
        ASSERT_TRUE(client.waitForFinished(60000));
        // Standard output and standard error are joined, so the expected text may come from either
        // stream.
        const std::string out = (client.readAllStandardOutput() + client.readAllStandardError()).toStdString();
        EXPECT_EQ(client.exitCode(), k.exitCode) << out;
        EXPECT_NE(out.find(k.info), std::string::npos) << out;
        if (k.exitCode == 0) {
            EXPECT_NE(out.find("device 0: IDCODE 0x1A2B3C4D"), std::string::npos) << out;
            EXPECT_NE(out.find("device 1: IDCODE 0x5E6F7081"), std::string::npos) << out;
        }
        // The card's command log is empty exactly when the case expects the card to go unused.
        EXPECT_EQ(sim.status("card_commands").empty(), !k.cardUsed) << sim.status("card_commands");
        EXPECT_EQ(sim.stop(), 0) << sim.errors();
    }
}
