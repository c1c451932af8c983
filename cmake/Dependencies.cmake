# Every library found here is installed by scripts/install-deps.sh.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(pugixml REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
# libsbml exports its own bundled copy of minizip's unz* functions, which
# crash when our workbook reader calls them. Every executable names the
# system minizip first, so its symbols are the ones bound, whatever order
# the layers put on the link line.
find_library(MINIZIP_SHARED_LIBRARY NAMES minizip REQUIRED HINTS ${MINIZIP_LIBRARY_DIRS})
add_link_options("LINKER:--push-state,--no-as-needed" "${MINIZIP_SHARED_LIBRARY}" "LINKER:--pop-state")
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
# The large sheets of a workbook are deflated with ISA-L, several times
# faster than zlib at its fastest level.
pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)
pkg_check_modules(LIBSBML REQUIRED IMPORTED_TARGET libsbml)
# The SBML reader sets up libSBML's XML parser itself before reads run side by side.
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
find_path(GLPK_INCLUDE_DIR glpk.h REQUIRED)
find_library(GLPK_LIBRARY glpk REQUIRED)
add_library(glpk::glpk UNKNOWN IMPORTED)
set_target_properties(glpk::glpk PROPERTIES
  IMPORTED_LOCATION ${GLPK_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${GLPK_INCLUDE_DIR})
find_package(SUNDIALS REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
set(HDF5_PREFER_PARALLEL OFF)
pkg_check_modules(HDF5 REQUIRED IMPORTED_TARGET hdf5-serial)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Test)
find_package(QCustomPlotQt6 REQUIRED)
if(TORVALIN_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TORVALIN_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
