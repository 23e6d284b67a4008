"""Every kind of document the JSON API of `orvane serve` gives, errors
included, is valid under the tool's published schema.

usage: api_schema_test.py ORVANE_TOOL SCHEMA"""
import json
import sys
import urllib.error

import jsonschema

from served_chassis import ServedChassis, fetch


def document(url):
    try:
        return json.loads(fetch(url))
    except urllib.error.HTTPError as error:
        return json.loads(error.read().decode())


def main():
    validator = jsonschema.Draft202012Validator(json.load(open(sys.argv[2])))
    paths = ["/api/v1/frus", "/api/v1/frus/8:1:0", "/api/v1/frus/8:0:0", "/api/v1/frus/1:0:0/layout",
             "/api/v1/frus/8:9:0", "/api/v1/frus/junk", "/api/v1/nothing"]
    with ServedChassis(sys.argv[1]) as chassis:
        for path in paths:
            error = jsonschema.exceptions.best_match(validator.iter_errors(document(chassis.url + path)))
            assert error is None, "%s: %s" % (path, error.message[:300])
    print("%d API documents valid under the schema" % len(paths))


if __name__ == "__main__":
    main()
