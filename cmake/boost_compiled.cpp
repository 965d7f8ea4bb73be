// The compiled parts of Boost.JSON, built from its headers.
#include <boost/json/src.hpp>
