#pragma once
// The result area: twelve result figures, five of them shown as tabs
// (total leaf area, total leaf mass, total root mass, above and below
// ground biomass, microorganism biomass). The other seven are built and
// cleared with the rest but never shown. The plotter reaches each frame by
// its field.

#include <memory>

#include <QTabWidget>

#include "src/mvc/view/custom_widgets/results_frame.h"

namespace sylvara::mvc {

class CustomTabWidget : public QTabWidget {
    Q_OBJECT

public:
    CustomTabWidget();
    ~CustomTabWidget() override;

    // In the order they are made. The five tab pages are the tab widget's
    // Qt children; the seven others are owned here without a parent.
    ResultsFrame* projected_area_results_frame;
    ResultsFrame* rosette_area_results_frame;
    ResultsFrame* total_leaf_area_results_frame;
    ResultsFrame* total_leaf_mass_results_frame;
    ResultsFrame* individual_leaf_area_results_frame;
    ResultsFrame* root_mass_results_frame;
    ResultsFrame* above_below_ground_biomass_results_frame;
    ResultsFrame* pathogen_concentration_results_frame;
    ResultsFrame* infection_effect_results_frame;
    ResultsFrame* soil_water_fraction_frame;
    ResultsFrame* hormone_panel_frame;
    ResultsFrame* microorganism_biomass_results_frame;

    // Clears all twelve figures in field order and makes "Total Leaf Area"
    // the current tab.
    void clear_results();

    platform::canvas::FigureCanvas* get_projected_area_canvas() const { return projected_area_results_frame->get_canvas(); }
    platform::canvas::FigureCanvas* get_rosette_area_canvas() const { return rosette_area_results_frame->get_canvas(); }
    platform::canvas::FigureCanvas* get_total_leaf_area_canvas() const { return total_leaf_area_results_frame->get_canvas(); }
    platform::canvas::FigureCanvas* get_total_leaf_mass_canvas() const { return total_leaf_mass_results_frame->get_canvas(); }
    platform::canvas::FigureCanvas* get_individual_leaf_area_canvas() const {
        return individual_leaf_area_results_frame->get_canvas();
    }
    platform::canvas::FigureCanvas* get_root_mass_canvas() const { return root_mass_results_frame->get_canvas(); }
    platform::canvas::FigureCanvas* get_above_below_ground_biomass_canvas() const {
        return above_below_ground_biomass_results_frame->get_canvas();
    }
    platform::canvas::FigureCanvas* get_pathogen_concentration_canvas() const {
        return pathogen_concentration_results_frame->get_canvas();
    }
    platform::canvas::FigureCanvas* get_infection_effect_canvas() const { return infection_effect_results_frame->get_canvas(); }
    platform::canvas::FigureCanvas* get_soil_water_fraction_canvas() const { return soil_water_fraction_frame->get_canvas(); }
    platform::canvas::FigureCanvas* get_microorganism_biomass_canvas() const {
        return microorganism_biomass_results_frame->get_canvas();
    }

    // The twelve in field order.
    std::vector<ResultsFrame*> frames() const;

private:
    void setup();
    // The frames that are no tab; deleted with the tab widget.
    std::vector<std::unique_ptr<ResultsFrame>> hidden_frames_;
};

}  // namespace sylvara::mvc
