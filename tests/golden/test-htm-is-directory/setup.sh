mkdir test.htm
