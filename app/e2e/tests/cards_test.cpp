// Cards as a user picks them: two short clips converted, a click selects a card that still
// looks selected once the pointer has gone, and a right click on the other (unselected,
// finished) card selects it before its menu opens, so Properties is there to choose.
#include "road_fixture.h"

#include <thread>

namespace road {
namespace {

// Mean blue over red of a card on the screen: the selected face is blue-tinted.
double Tint(const Picture& card)
{
    double sum = 0;
    for (int y = 0; y < card.height; ++y)
        for (int x = 0; x < card.width; ++x) {
            const uint32_t p = card.At(x, y);
            sum += static_cast<int>(p & 0xFF) - static_cast<int>((p >> 16) & 0xFF);
        }
    return sum / std::max(1, card.width * card.height);
}

TEST_F(MainRoad, ClickedAndRightClickedCardsLookSelectedAndTheMenuFollowsThem)
{
    SaveSettings({{"Show Started Guide", "0"}, {"Show Notification", "0"}});
    StartProgram();
    const Clip one = WriteClip(m_home->Videos() / "one.mp4", 1.0);
    const Clip two = WriteClip(m_home->Videos() / "two.mp4", 1.0);
    const Rect list = ListRect();
    DragFiles({one.path, two.path}, list.left + list.Width() / 2, list.top + list.Height() / 2);
    ClickClient("IDC_BTN_CONVERT_START");
    const std::string finished = m_skin->Text("ListCtrl", "IDS_FINISH", "File Convert Status: Finished!");
    ASSERT_TRUE(WaitFor([&] { return ContainsFuzzy(ReadCardLine(0, 3), finished, 3) &&
                                     ContainsFuzzy(ReadCardLine(1, 3), finished, 3); },
                        180s))
        << "the two conversions did not finish";
    MovePointerAway();
    Shot("both-finished");

    // Both dropped cards are selected: a plain click on one of them leaves none (the list's
    // rule), a second one selects it alone.
    const Rect card0 = CardRect(0);
    const Rect card1 = CardRect(1);
    m_x->Click(X(card0.left + 60), Y(card0.top + 40));
    std::this_thread::sleep_for(300ms);
    MovePointerAway();
    double unselected = 0;
    WaitFor([&] {
        unselected = Tint(ClientPart(card0));
        return std::abs(unselected - Tint(ClientPart(card1))) < 2;
    }, 20s);
    m_x->Click(X(card0.left + 60), Y(card0.top + 40));
    std::this_thread::sleep_for(300ms);
    MovePointerAway();
    double selected = unselected;
    WaitFor([&] { return (selected = Tint(ClientPart(card0))) > unselected + 8; }, 20s);
    Shot("clicked-card");
    EXPECT_GT(selected, unselected + 8) << "the clicked card does not look selected once the pointer left it";
    EXPECT_LT(Tint(ClientPart(card1)), unselected + 4) << "the other card looks selected";

    // A right click on the unselected finished card: it becomes the selection, its menu offers
    // Properties, and Properties opens the card's details.
    m_x->Click(X(card1.left + 60), Y(card1.top + 40), 3);
    const std::optional<TopWindow> menu = WaitForCardMenu();
    ASSERT_TRUE(menu) << "the card opened no menu";
    double rightClicked = unselected;
    WaitFor([&] { return (rightClicked = Tint(ClientPart(card1))) > unselected + 8; }, 20s);
    EXPECT_GT(rightClicked, unselected + 8) << "the right-clicked card does not look selected";
    EXPECT_LT(Tint(ClientPart(card0)), unselected + 4) << "the card clicked before still looks selected";
    const Rect item = FindUntil([&] {
        return FindLine(m_x->Capture(menu->rect), m_skin->Text("PopUpMenu", "IDS_Properties", "Properties..."), 3);
    });
    Shot("right-clicked-card");
    ASSERT_GT(item.Width(), 0) << "no Properties item in the card's menu";
    m_x->Click(menu->rect.left + item.left + item.Width() / 2, menu->rect.top + item.top + item.Height() / 2);
    std::optional<TopWindow> details = WaitForDialog(60s);
    ASSERT_TRUE(details) << "Properties of the right-clicked card opened nothing (the item was disabled)";
    Shot("properties");
    m_x->Tap("Escape");
    EXPECT_TRUE(WaitUntilOnlyMainWindow());
}

} // namespace
} // namespace road
