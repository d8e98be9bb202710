// A dataset's SQL with a quote left open is worth a warning, shown where the dataset's socket
// shows things (its installed user), or by the program's boxes when it has no socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataclient/client_socket.h"
#include "datasets/client_dataset.h"
#include "platform/user_messages.h"

namespace {

class WarningUser : public TRdaDefaultSocketUser {
  public:
    void ShowWarning(const std::string& text) override { warnings.push_back(text); }
    std::vector<std::string> warnings;
};

TEST(DataSetSqlWarning, AnOpenQuoteIsShownByTheSocketsUserOrTheProgramsBoxes) {
    platform::ScriptedUserMessages boxes;
    platform::ScopedUserMessages scoped(boxes);
    WarningUser user;
    TRdaClientSocket socket;
    socket.SetUser(&user);
    {
        TRdaClientDataSet dataSet("WithSocket");
        dataSet.SetRdaClientSocket(&socket);
        dataSet.SQL().Add("select * from t where a = :a and b = 'open");
        EXPECT_EQ(dataSet.Params().Count(), 1);
    }
    EXPECT_EQ(user.warnings, std::vector<std::string>{kOpenQuoteWarning});
    EXPECT_TRUE(boxes.Shown().empty());

    TRdaClientDataSet alone("Alone");
    alone.SQL().Add("select * from t where a = :a and b = 'open");
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].kind, platform::MessageKind::Warning);
    EXPECT_EQ(boxes.Shown()[0].text, kOpenQuoteWarning);
    EXPECT_EQ(user.warnings.size(), 1u);
}

}  // namespace
