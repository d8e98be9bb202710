// The books the socket's reply handlers keep: what a waiting request is left (TRdaRequestOutcome)
// and where the socket stands with the anchor (TRdaAnchorRedirect).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dataclient/anchor_redirect.h"
#include "dataclient/request_outcome.h"

namespace {

// A waiting select that has noted a server error takes the text: KeepSqlError returns false
// instead of asking for it to be raised, and TakeServerError hands it back once with the prefix,
// then empty; ReplyText is left untouched.
TEST(RequestOutcome, ASqlErrorIsTakenOnceWithItsPrefix) {
    TRdaRequestOutcome outcome;
    EXPECT_EQ(outcome.TakeServerError(), "") << "nothing is pending before an error arrives";
    outcome.BeginSelect(false);
    EXPECT_TRUE(outcome.Pending());
    outcome.NoteServerError();
    EXPECT_FALSE(outcome.KeepSqlError("no such table", true)) << "a waiting request takes it";
    EXPECT_EQ(outcome.TakeServerError(), "[RDA SERVER ERROR]no such table");
    EXPECT_EQ(outcome.TakeServerError(), "");
    EXPECT_EQ(outcome.ReplyText(), "");
}

// Once the request has ended, only the first late SQL error is reported as one to raise (true),
// and it is not kept; later ones return false and land in ReplyText. A select completed through
// SelectDone does not raise either.
TEST(RequestOutcome, AnErrorWhileASelectIsSentIsRaisedOnceAndNotKept) {
    TRdaRequestOutcome outcome;
    outcome.BeginSelect(false);
    outcome.RequestEnded();
    EXPECT_TRUE(outcome.KeepSqlError("late", false));
    EXPECT_EQ(outcome.ReplyText(), "");
    EXPECT_FALSE(outcome.KeepSqlError("later", false)) << "raised at once only the first time";
    EXPECT_EQ(outcome.ReplyText(), "later");
    outcome.BeginSelect(false);
    outcome.SelectDone();
    EXPECT_FALSE(outcome.KeepSqlError("after the select", false));
}

TEST(RequestOutcome, ReplyTextAndDefinitionsAsRowsAreTaken) {
    TRdaRequestOutcome outcome;
    outcome.SetReplyText("list");
    EXPECT_EQ(outcome.TakeReplyText(), "list");
    EXPECT_EQ(outcome.ReplyText(), "");
    // BeginSelect(true) asks for field definitions as rows; a later BeginSelect(false) does not
    // clear that, only DefinitionsArrived does.
    outcome.BeginSelect(true);
    EXPECT_TRUE(outcome.DefinitionsAsRows());
    outcome.BeginSelect(false);
    EXPECT_TRUE(outcome.DefinitionsAsRows()) << "kept until the definitions arrive";
    outcome.DefinitionsArrived();
    EXPECT_FALSE(outcome.DefinitionsAsRows());
}

TEST(AnchorRedirect, TargetsAreReadAsTheServerSentThem) {
    struct Case {
        std::string text;
        std::optional<std::string> address;
        int port;
    };
    // The port is split off at the last colon, so "a:b:80" keeps "a:b" as the address, and an
    // empty address is allowed. The port must be digits in 1..65535, so a missing colon, an empty
    // port, a sign, 0 or 65536 all give no target.
    const Case cases[] = {
        {"127.0.0.1:9001", "127.0.0.1", 9001},
        {"host:1", "host", 1},
        {":65535", "", 65535},
        {"a:b:80", "a:b", 80},
        {"", std::nullopt, 0},
        {"127.0.0.1", std::nullopt, 0},
        {"127.0.0.1:nine", std::nullopt, 0},
        {"127.0.0.1:0", std::nullopt, 0},
        {"127.0.0.1:65536", std::nullopt, 0},
        {"127.0.0.1:-80", std::nullopt, 0},
        {"127.0.0.1:", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const auto place = TRdaAnchorRedirect::ParseTarget(c.text);
        ASSERT_EQ(place.has_value(), c.address.has_value()) << c.text;
        if (!place) continue;
        EXPECT_EQ(place->address, *c.address) << c.text;
        EXPECT_EQ(place->port, c.port) << c.text;
    }
}

// TakeFallBack yields the place given to BeginRedirect only after the redirect and any reconnect
// to the same server are done, because OwnEnd is true while either runs; after that it yields
// nothing.
TEST(AnchorRedirect, FallsBackOnceAndNotWhileTheSocketEndsTheConnectionItself) {
    TRdaAnchorRedirect anchor;
    EXPECT_FALSE(anchor.TakeFallBack()) << "no redirect, no anchor";
    anchor.BeginRedirect({"10.0.0.1", 9000});
    EXPECT_TRUE(anchor.OwnEnd());
    EXPECT_FALSE(anchor.TakeFallBack()) << "leaving the anchor is no loss";
    anchor.RedirectDone();
    anchor.BeginReconnectSame();
    EXPECT_TRUE(anchor.OwnEnd());
    EXPECT_FALSE(anchor.TakeFallBack()) << "reconnecting to the server is no loss";
    anchor.ReconnectSameDone();
    EXPECT_FALSE(anchor.OwnEnd());
    const auto back = anchor.TakeFallBack();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->address, "10.0.0.1");
    EXPECT_EQ(back->port, 9000);
    EXPECT_FALSE(anchor.TakeFallBack()) << "once";
}

}  // namespace
