// The compiled parts of Boost.JSON and Boost.URL, built from their headers.
#include <boost/json/src.hpp>
#include <boost/url/src.hpp>
