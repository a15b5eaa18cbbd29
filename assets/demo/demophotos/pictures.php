[
  {"thumb": "../thumbs/start.jpg", "full": "../../start_picture.jpg"},
  {"thumb": "../thumbs/mirrored.jpg", "full": "../full/mirrored.jpg"},
  {"thumb": "../thumbs/closeup.jpg", "full": "../full/closeup.jpg"},
  {"thumb": "../thumbs/warm.jpg", "full": "../full/warm.jpg"},
  {"thumb": "../thumbs/mono.jpg", "full": "../full/mono.jpg"}
]
