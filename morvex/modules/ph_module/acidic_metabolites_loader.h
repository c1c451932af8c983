#pragma once
// Reads the parameters workbook's "ph" sheet into the run's acids: checks
// the sheet, its columns, its values, that every identifier is in the
// "environment" sheet and occurs once, then makes one AcidicMetabolite per
// row with the row's pKa, the metabolite's initial concentration from the
// "environment" sheet and, as buffers, the acids that no organism model of
// the run has.
//
// Rows are numbered as in the worksheet: the first acid row is row 2.

#include <functional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "morvex/modules/ph_module/acidic_metabolite.h"
#include "platform/cbm/model.h"
#include "platform/workbook/table.h"

namespace morvex {

class AcidicMetabolitesLoader {
public:
    using MessageCallback = std::function<void(const std::string&)>;

    // `dfba_models` are the run's organism models (each organism's model is
    // a constraint-based model of the modelling layer); they must outlive
    // the loader. Reads nothing; the callbacks are kept for the caller.
    AcidicMetabolitesLoader(std::string parameters_file_path, std::vector<const platform::cbm::Model*> dfba_models,
                            MessageCallback warning_callback = {}, MessageCallback error_callback = {});
    // The same from the models themselves, as the models loader holds them.
    template <class OrganismModel,
              class = std::enable_if_t<std::is_base_of_v<platform::cbm::Model, OrganismModel>>>
    AcidicMetabolitesLoader(std::string parameters_file_path, const std::vector<OrganismModel>& models,
                            MessageCallback warning_callback = {}, MessageCallback error_callback = {})
        : AcidicMetabolitesLoader(std::move(parameters_file_path), pointers_to(models), std::move(warning_callback),
                                  std::move(error_callback)) {}

    // One record per acid row, in row order. Every call reads the workbook
    // anew. The first failing check raises its ValueError; nothing is
    // returned then.
    std::vector<AcidicMetabolite> load_acidic_metabolites() const;

    // --- the load's steps, in their order ---
    // The "ph" sheet's table; ValueError (also logged as an error) when the
    // workbook has no such sheet.
    platform::Table _check_ph_sheet() const;
    void _check_ph_sheet_columns(const platform::Table& ph_sheet) const;
    // No row at all, or rows with an empty cell in any column.
    static void _check_ph_sheet_values(const platform::Table& ph_sheet);
    // The "environment" sheet's table, once every identifier of the "ph"
    // sheet, as it stands, is one of its "Metabolite" cells.
    platform::Table _check_identifiers_present_in_environment(const platform::Table& ph_sheet) const;
    void _check_duplicate_identifiers(const platform::Table& ph_sheet) const;
    // Identifiers of every metabolite, in every compartment, of every model.
    std::unordered_set<std::string> _get_all_metabolites_in_models() const;
    static AcidicMetabolite _create_acidic_metabolite(std::string identifier, double pka,
                                                      double initial_concentration, bool is_buffer);

    std::string parameters_file_path;
    std::vector<const platform::cbm::Model*> dfba_models;
    std::string ph_sheet_name = "ph";
    std::string metabolite_column = "Metabolite";
    std::string pka_column = "pka";
    std::vector<std::string> expected_ph_columns = {metabolite_column, pka_column};
    MessageCallback warning_callback;
    MessageCallback error_callback;

private:
    template <class OrganismModel>
    static std::vector<const platform::cbm::Model*> pointers_to(const std::vector<OrganismModel>& models) {
        std::vector<const platform::cbm::Model*> pointers;
        pointers.reserve(models.size());
        for (const auto& model : models) pointers.push_back(&model);
        return pointers;
    }
};

}  // namespace morvex
