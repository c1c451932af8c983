// The result area: its five tabs of twelve figures, the tool bar of every
// figure with its data-table action, clearing, and saving a figure.
#include <set>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "src/mvc/view/custom_widgets/custom_tab_widget.h"
#include "tests/src/mvc/fake_user_dialogs.h"

using sylvara::mvc::CustomTabWidget;
using sylvara::mvc::ResultsFrame;

namespace {

// The colour in the middle of the figure, below the tool bar.
QColor figure_colour(ResultsFrame* frame) {
    // grab() renders the widget even when it is not on screen, which is needed for the frames that
    // are never shown. At 500 by 400 and a pixel ratio of 1, the sample is taken at (250, 200).
    const QImage image = frame->get_canvas()->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

}  // namespace

// Each test builds its own tab widget or single frame on the stack, so no drawing, connection or
// view history passes from one test to the next.
class TestCustomTabWidget : public QObject {
    Q_OBJECT

private slots:
    void five_tabs_in_order_of_twelve_frames() {
        CustomTabWidget tabs;
        QCOMPARE(tabs.count(), 5);
        const QStringList titles = {"Total Leaf Area", "Total Leaf Mass", "Total Root Mass", "Above/Below Ground Biomass",
                                    "Microorganism Biomass"};
        // The order matches the titles above, so one index checks both the text and the page of a
        // tab.
        const std::vector<ResultsFrame*> pages = {tabs.total_leaf_area_results_frame, tabs.total_leaf_mass_results_frame,
                                                  tabs.root_mass_results_frame, tabs.above_below_ground_biomass_results_frame,
                                                  tabs.microorganism_biomass_results_frame};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(tabs.tabText(i), titles[i]);
            QCOMPARE(tabs.widget(i), pages[static_cast<std::size_t>(i)]);
        }
        QCOMPARE(tabs.tabShape(), QTabWidget::Triangular);
        QCOMPARE(tabs.currentIndex(), 0);
        const std::vector<ResultsFrame*> frames = tabs.frames();
        QCOMPARE(frames.size(), std::size_t(12));
        const std::set<ResultsFrame*> distinct(frames.begin(), frames.end());
        // A set drops repeated pointers, so twelve entries here mean that no frame is listed
        // twice.
        QCOMPARE(distinct.size(), std::size_t(12));
        // The seven that are no tab have no parent and are never shown.
        int without_parent = 0;
        // Each comparison adds 0 or 1. The five tab pages get a parent from the tab widget, which
        // leaves 12 - 5 = 7 without one.
        for (ResultsFrame* frame : frames) without_parent += frame->parentWidget() == nullptr;
        QCOMPARE(without_parent, 7);
        QCOMPARE(tabs.hormone_panel_frame->parentWidget(), nullptr);
        QCOMPARE(tabs.get_soil_water_fraction_canvas(), tabs.soil_water_fraction_frame->canvas);
    }

    void figures_are_five_by_four_inches_on_grey() {
        ResultsFrame frame;
        // Five by four inches at 100 dots per inch give 500 by 400 pixels, so the size hint and
        // the resolution have to change together.
        QCOMPARE(frame.canvas->sizeHint(), QSize(500, 400));
        QCOMPARE(frame.canvas->dpi(), 100.0);
        QCOMPARE(frame.canvas->facecolor(), QColor("#E0E0E0"));
        // The canvas is the only item in the layout. The tool bar is a child of the canvas and
        // takes no room of its own.
        QCOMPARE(frame.results_layout->count(), 1);
        QCOMPARE(frame.results_layout->itemAt(0)->widget(), frame.canvas);
        QCOMPARE(frame.layout(), frame.results_layout);
    }

    void every_tool_bar_starts_with_the_data_table_action_on_its_canvas() {
        CustomTabWidget tabs;
        tabs.resize(900, 700);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        for (ResultsFrame* frame : tabs.frames()) {
            auto* bar = frame->tool_bar;
            QCOMPARE(bar->parentWidget(), frame->canvas);
            QCOMPARE(bar->canvas(), frame->canvas);
            QCOMPARE(bar->pos(), QPoint(0, 0));
            // Compared with the hinted width of 500, which holds for hidden frames too. Their
            // actual width says little, as no layout has sized them.
            QVERIFY(bar->width() < frame->canvas->sizeHint().width());
            const QList<QAction*> actions = bar->actions();
            // The table action and the six standard ones make seven, so at least one more entry is
            // expected. Separators count as actions.
            QVERIFY(actions.size() > 7);
            QCOMPARE(actions.front(), bar->show_table_action);
            QCOMPARE(actions.front()->text(), QString("Show data table"));
            QCOMPARE(actions.front()->toolTip(), QString("Show data table"));
            QVERIFY(!actions.front()->icon().isNull());
            // Then the standard set, in the usual order.
            const QList<QAction*> standard = {bar->home_action(), bar->back_action(), bar->forward_action(),
                                              bar->pan_action(), bar->zoom_action(), bar->save_action()};
            // Starts at 0, the place of the table action, so each standard action must come after
            // it and after the one before. A missing action has index -1 and fails the same check;
            // other entries may lie between them.
            int last = 0;
            for (QAction* action : standard) {
                const int at = static_cast<int>(actions.indexOf(action));
                QVERIFY(at > last);
                last = at;
            }
        }
        // The shown tab's tool bar lies on its canvas, not above it.
        QCOMPARE(tabs.total_leaf_area_results_frame->canvas->mapTo(tabs.total_leaf_area_results_frame, QPoint(0, 0)),
                 tabs.total_leaf_area_results_frame->tool_bar->mapTo(tabs.total_leaf_area_results_frame, QPoint(0, 0)));
    }

    void clear_results_goes_back_to_the_first_tab_with_the_same_empty_figures() {
        CustomTabWidget tabs;
        tabs.resize(900, 700);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        // The pointers are kept to show that clearing empties the same canvas objects instead of
        // replacing them, so pointers held elsewhere stay usable.
        std::vector<platform::canvas::FigureCanvas*> canvases;
        for (ResultsFrame* frame : tabs.frames()) {
            canvases.push_back(frame->get_canvas());
            // Every figure gets a curve first, including those that are no tab. Otherwise the
            // checks for emptiness would pass without any clearing.
            frame->get_canvas()->add_subplot(1, 1, 1).plot({0, 1}, {0, 1});
            frame->get_canvas()->draw();
        }
        tabs.setCurrentIndex(2);
        // The second round clears figures that are already empty, which must give the same result.
        for (int round = 0; round < 2; ++round) {
            tabs.clear_results();
            QCOMPARE(tabs.currentIndex(), 0);
            const std::vector<ResultsFrame*> frames = tabs.frames();
            for (std::size_t i = 0; i < frames.size(); ++i) {
                QCOMPARE(frames[i]->get_canvas(), canvases[i]);
                // The canvas's own list of axes and the plot library's counts are checked
                // separately, since emptying one does not by itself empty the other.
                QVERIFY(frames[i]->get_canvas()->axes().empty());
                QCOMPARE(frames[i]->get_canvas()->axisRectCount(), 0);
                QCOMPARE(frames[i]->get_canvas()->plottableCount(), 0);
                // A frame that was never shown has no useful size yet. A fixed one gives the
                // colour sample a known place, here the middle of an empty figure.
                frames[i]->get_canvas()->resize(500, 400);
                QCOMPARE(figure_colour(frames[i]), QColor("#E0E0E0"));
            }
        }
    }

    void table_connections_add_up_and_all_go_at_once() {
        ResultsFrame frame;
        auto* bar = frame.tool_bar;
        std::vector<int> pressed;
        bar->disconnect_table_button();  // nothing connected: no change
        // A second connection adds to the first instead of replacing it, and the callbacks run in
        // the order they were connected: one press gives 1, 2.
        bar->connect_table_button([&] { pressed.push_back(1); });
        bar->connect_table_button([&] { pressed.push_back(2); });
        bar->show_table_action->trigger();
        QCOMPARE(pressed, (std::vector<int>{1, 2}));
        // Clearing leaves the connection in place.
        frame.clear_results();
        bar->show_table_action->trigger();
        QCOMPARE(pressed, (std::vector<int>{1, 2, 1, 2}));
        // One call removes both callbacks. The next press adds nothing, so the list stays at its
        // four entries.
        bar->disconnect_table_button();
        bar->show_table_action->trigger();
        QCOMPARE(pressed.size(), std::size_t(4));
        // The standard actions keep working.
        bar->zoom_action()->trigger();
        // Zooming works by dragging a rectangle. Choosing to pan must switch that off and turn
        // range dragging on, so that a drag has one meaning at a time.
        QCOMPARE(frame.canvas->selectionRectMode(), QCP::srmZoom);
        bar->pan_action()->trigger();
        QCOMPARE(frame.canvas->selectionRectMode(), QCP::srmNone);
        QVERIFY(frame.canvas->interactions().testFlag(QCP::iRangeDrag));
    }

    void save_figure_writes_the_image_the_dialogs_name() {
        QTemporaryDir dir;
        auto fake = std::make_unique<FakeUserDialogs>();
        FakeUserDialogs& dialogs = *fake;
        sylvara::mvc::ScopedUserDialogs scope(std::move(fake));
        ResultsFrame frame;
        frame.resize(500, 400);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.canvas->add_subplot(1, 1, 1).plot({0, 1, 2}, {1, 3, 2}, {.label = "curve"});
        frame.canvas->draw();
        const QString target = dir.filePath("leaf_area.png");
        // One answer is queued and the first save uses it up. The second save finds none, which
        // stands for a cancelled dialog.
        dialogs.file_answers.push_back(target);
        frame.tool_bar->save_action()->trigger();
        QCOMPARE(dialogs.count("get_save_file_name"), 1);
        const QImage written(target);
        QVERIFY(!written.isNull());
        QCOMPARE(written.size(), frame.canvas->size());
        // This pixel lies near the lower left corner, outside the axes, so it shows whether the
        // figure's grey background was written with the curve.
        QCOMPARE(written.pixelColor(2, written.height() - 2), QColor("#E0E0E0"));
        // Cancelled: nothing written, nothing reported.
        frame.tool_bar->save_action()->trigger();
        QCOMPARE(dialogs.count("get_save_file_name"), 2);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
        // A folder that does not exist is reported once.
        dialogs.file_answers.push_back(dir.filePath("missing/figure.png"));
        frame.tool_bar->save_action()->trigger();
        // Exactly one report in the whole test also shows that the successful and the cancelled
        // save raised none.
        QCOMPARE(dialogs.count("critical"), 1);
    }

    void back_and_forward_walk_the_views_and_home_restores_the_drawing() {
        ResultsFrame frame;
        auto& ax = frame.canvas->add_subplot(1, 1, 1);
        ax.plot({0, 10}, {0, 5});
        // Fixed limits give the first view the exact range 0 to 10, which the later comparisons
        // rely on.
        ax.set_xlim(0, 10);
        frame.canvas->draw();
        auto* bar = frame.tool_bar;
        QVERIFY(!bar->back_action()->isEnabled());
        QCPAxis* x = ax.axis_rect()->axis(QCPAxis::atBottom);
        // A zoom, as the mouse would leave it, then the release.
        x->setRange(2, 4);
        // Changing the range alone records nothing: the view enters the history on a mouse release
        // while a tool is active. The signal is sent with a null event, so the connected code has
        // to work without one.
        bar->zoom_action()->setChecked(true);
        emit frame.canvas->mouseRelease(nullptr);
        QVERIFY(bar->back_action()->isEnabled());
        // The history now holds 0 to 10 and then 2 to 4. Back gives the first, forward the second,
        // and home returns to the first again.
        bar->back();
        QCOMPARE(x->range(), QCPRange(0, 10));
        bar->forward();
        QCOMPARE(x->range(), QCPRange(2, 4));
        bar->home();
        QCOMPARE(x->range(), QCPRange(0, 10));
        // A new drawing starts a new history.
        frame.canvas->draw();
        QVERIFY(!bar->back_action()->isEnabled());
    }
};

// QTEST_MAIN supplies main() with an application object for the widgets. The generated moc file is
// included after it because the Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(TestCustomTabWidget)
#include "test_custom_tab_widget.moc"
