// Magnetic problems with ports on a written mesh for the extraction tests:
// domains with their conductivities (mu0 everywhere), n x A = 0 on the
// given sides, the ports' matrix entries and the magnetic energy of the
// field left on the mesh; and the square coax of voxels with its four
// terminal panels.
#pragma once

#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"

#include <complex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class fem_Material;

namespace voluna_test {

// Panels of the coax's terminals: the core's ends and the shell's ends.
constexpr int kCoreBottom = 7, kCoreTop = 8, kShellBottom = 9, kShellTop = 10;

class MagneticPorts {
public:
    MagneticPorts(const std::function<void(const std::string&)>& write,
                  const std::vector<double>& sigma, const std::vector<int>& walls);
    ~MagneticPorts();
    MagneticPorts(const MagneticPorts&) = delete;
    MagneticPorts& operator=(const MagneticPorts&) = delete;

    void add_port(const char* name, const std::vector<int>& first, const std::vector<int>& second);
    // Entry (i, j): the flux port j links per ampere of port i (H), as the
    // magnetostatic extraction stores it.
    double entry(int i, int j) const;
    // Entry (i, j) of the eddy-current extraction: (L in H, R in ohm).
    std::complex<double> complex_entry(int i, int j) const;
    // The magnetic energy of the field left on the mesh (J).
    double energy();
    // The text of the file with the primal-solution base and this suffix.
    std::string read(const std::string& suffix) const;

    ombrelix_test::TempFolder folder;
    Fem3d_Sys sys;
    std::unique_ptr<Fem3d_Mesh> mesh;

private:
    std::vector<std::unique_ptr<fem_Material>> materials_;
};

// A square coax of 1 m cubes in a 6 m box, 6 m long along z: the core
// (cubes 2..3 in x and y, domain 1), the gap (domain 2) and the shell (the
// outer ring of cubes, domain 3), each conductor of conductivity sigma. The
// box sides are n x A = 0, but the conductors' end caps (sides 5 and 6)
// become their terminal panels. Of kind 0 each cube is six tetrahedra;
// kinds 1 to 3 are solid_layers_prbmsh_text's (prisms, bricks, tetrahedra
// below prisms), whose sides x and y carry no reference: n x H = 0 on the
// shell's outer faces.
std::unique_ptr<MagneticPorts> coax(double sigma = 1e6, int kind = 0);

// Gives every non-conducting domain of mesh the anisotropic permeability
// of its number times tensor (relative entries).
void make_air_anisotropic(Fem3d_Mesh& mesh, const double (*tensor)[3]);

// Runs the system's extraction (fem3d_circuit_parameter_extraction) with
// its output captured into printed; a yException3D fails the test with the
// end of the output and is thrown on.
int run_extraction(MagneticPorts& c, std::string* printed = nullptr);

} // namespace voluna_test
