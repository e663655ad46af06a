// Writer for model files in the core's container format (filled in with the core's file layer).
