// Boost.JSON's compiled part, built from its sources: the host's library is no Windows binary.
#include <boost/json/src.hpp>
