/*
 * Creates twelve result frames without parents and settles who deletes each one: five become pages
 * through addTab, seven go into hidden_frames_. Clearing goes through frames(), which lists both
 * groups, so frames that are never seen are reset as well.
 */
#include "src/mvc/view/custom_widgets/custom_tab_widget.h"

namespace sylvara::mvc {

CustomTabWidget::CustomTabWidget()
    : QTabWidget(nullptr),
      projected_area_results_frame(new ResultsFrame),
      rosette_area_results_frame(new ResultsFrame),
      total_leaf_area_results_frame(new ResultsFrame),
      total_leaf_mass_results_frame(new ResultsFrame),
      individual_leaf_area_results_frame(new ResultsFrame),
      root_mass_results_frame(new ResultsFrame),
      above_below_ground_biomass_results_frame(new ResultsFrame),
      pathogen_concentration_results_frame(new ResultsFrame),
      infection_effect_results_frame(new ResultsFrame),
      soil_water_fraction_frame(new ResultsFrame),
      hormone_panel_frame(new ResultsFrame),
      microorganism_biomass_results_frame(new ResultsFrame) {
    // These seven and the five addTab calls in setup() must together name each frame once. A frame
    // in neither group would have no owner and would leak.
    for (ResultsFrame* frame : {projected_area_results_frame, rosette_area_results_frame, individual_leaf_area_results_frame,
                                pathogen_concentration_results_frame, infection_effect_results_frame,
                                soil_water_fraction_frame, hormone_panel_frame}) {
        hidden_frames_.emplace_back(frame);
    }
    setup();
}

CustomTabWidget::~CustomTabWidget() = default;

void CustomTabWidget::setup() {
    // addTab hands the page to the tab widget. The order of the calls gives the indexes: "Total
    // Leaf Area" is 0, the index that clear_results selects.
    addTab(total_leaf_area_results_frame, "Total Leaf Area");
    addTab(total_leaf_mass_results_frame, "Total Leaf Mass");
    addTab(root_mass_results_frame, "Total Root Mass");
    addTab(above_below_ground_biomass_results_frame, "Above/Below Ground Biomass");
    addTab(microorganism_biomass_results_frame, "Microorganism Biomass");
    setTabShape(QTabWidget::Triangular);
}

// A frame added to the class has to be listed here too, or clear_results passes over it.
std::vector<ResultsFrame*> CustomTabWidget::frames() const {
    return {projected_area_results_frame,      rosette_area_results_frame,
            total_leaf_area_results_frame,     total_leaf_mass_results_frame,
            individual_leaf_area_results_frame, root_mass_results_frame,
            above_below_ground_biomass_results_frame, pathogen_concentration_results_frame,
            infection_effect_results_frame,    soil_water_fraction_frame,
            hormone_panel_frame,               microorganism_biomass_results_frame};
}

void CustomTabWidget::clear_results() {
    for (ResultsFrame* frame : frames()) frame->clear_results();
    setCurrentIndex(0);
}

}  // namespace sylvara::mvc
